#include "platform/storage/atomic_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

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

}  // namespace

Result<PendingFile> PendingFile::create(const std::filesystem::path& path, std::filesystem::perms mode) {
  std::string name = (folder_of(path) / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(system_error(errno));
  PendingFile file(path, name, fd);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return fail(system_error(errno));
  return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(std::exchange(temporary_, {}).c_str());
}

Status PendingFile::append(std::string_view bytes) {
  if (fd_ < 0) return fail(Error("the file is closed"));
  return write_all(fd_, bytes);
}

Status PendingFile::sync_and_close() {
  if (fd_ < 0) return fail(Error("the file is closed"));
  Status done;
  if (::fsync(fd_) != 0) done = fail(system_error(errno));
  if (::close(std::exchange(fd_, -1)) != 0 && done) done = fail(system_error(errno));
  return done;
}

Status PendingFile::commit() && {
  if (auto synced = sync_and_close(); !synced) {
    discard();
    return synced;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int code = errno;
    discard();
    return fail(system_error(code));
  }
  temporary_.clear();
  sync_folder(folder_of(target_));
  return {};
}

Result<bool> PendingFile::commit_if_absent() && {
  if (auto synced = sync_and_close(); !synced) {
    discard();
    return fail(synced.error());
  }
  // link() never replaces an existing entry, unlike rename().
  const int rc = ::link(temporary_.c_str(), target_.c_str());
  const int code = errno;
  discard();
  if (rc != 0) {
    if (code == EEXIST) return false;
    return fail(system_error(code));
  }
  sync_folder(folder_of(target_));
  return true;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               std::filesystem::perms mode) {
  auto file = PendingFile::create(path, mode);
  if (!file) return fail(std::move(file).error());
  if (auto written = file->append(bytes); !written) return written;
  return std::move(*file).commit();
}

Result<bool> create_file_exclusively(const std::filesystem::path& path, std::string_view bytes) {
  auto file = PendingFile::create(path);
  if (!file) return fail(std::move(file).error());
  if (auto written = file->append(bytes); !written) return fail(written.error());
  return std::move(*file).commit_if_absent();
}

}  // namespace vekora::platform
