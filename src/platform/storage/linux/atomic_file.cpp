#include "platform/storage/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vekora::platform {

namespace {

Error system_error(int code) { return Error(std::system_category().message(code)); }

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Asks for the folder's entry of a renamed or linked file to reach the disk. Best effort: the
// file is already in place, so a folder that can't be synced (some file systems refuse) only
// leaves the entry as safe as that file system makes it, and the step has still been made.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A new file with mode beside path, holding bytes, written through to the disk.
Result<std::string> write_temporary(const std::filesystem::path& path, std::string_view bytes,
                                    std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_write) {
  std::string name = (folder_of(path) / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(system_error(errno));
  Status written;
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) written = fail(system_error(errno));
  if (written) written = write_all(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(system_error(errno));
  if (::close(fd) != 0 && written) written = fail(system_error(errno));
  if (!written) {
    ::unlink(name.c_str());
    return fail(written.error());
  }
  return name;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               std::filesystem::perms mode) {
  auto temporary = write_temporary(path, bytes, mode);
  if (!temporary) return fail(std::move(temporary).error());
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary->c_str());
    return fail(system_error(code));
  }
  sync_folder(folder_of(path));
  return {};
}

Result<bool> create_file_exclusively(const std::filesystem::path& path, std::string_view bytes) {
  auto temporary = write_temporary(path, bytes);
  if (!temporary) return fail(std::move(temporary).error());
  // link() never replaces an existing entry, unlike rename().
  const int rc = ::link(temporary->c_str(), path.c_str());
  const int code = errno;
  ::unlink(temporary->c_str());
  if (rc != 0) {
    if (code == EEXIST) return false;
    return fail(system_error(code));
  }
  sync_folder(folder_of(path));
  return true;
}

}  // namespace vekora::platform
