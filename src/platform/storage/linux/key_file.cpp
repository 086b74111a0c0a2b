/*
 * Keeps the session key in a per-user file. Its path comes from the local data folder, and its
 * contents are read back strictly. The file is made only by exclusive creation, which fails if it
 * already exists, and is removed when asked. key_file_made_on_first_use alternates read_key_file
 * and create_file_exclusively, so processes racing to make the file all end up with the key of
 * whichever one created it.
 */
#include "key_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/storage/atomic_file.hpp"
#include "platform/storage/known_folders.hpp"

namespace vekora::platform::linux_storage {

namespace {

Error read_error(const std::filesystem::path& path, int code) {
  return Error("can't read the key file " + path.string() + ": " + std::system_category().message(code));
}

}  // namespace

Result<std::filesystem::path> key_file_path() {
  const auto local = local_data_dir();
  if (!local) return fail(Error("no per-user folder for the key file"));
  return *local / "Vekora" / "secret.key";
}

Result<std::optional<Key>> read_key_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Key>();
    return fail(read_error(path, errno));
  }
  // One byte beyond the key size, so a file longer than a key is caught as damaged rather than
  // read as a good key.
  std::array<unsigned char, KEY_BYTES + 1> buf{};
  std::size_t got = 0;
  int code = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) code = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  Key key;
  std::copy_n(buf.begin(), KEY_BYTES, key.bytes.begin());
  // The buffer is wiped before any of the returns below, so no path leaves key bytes on the stack.
  sodium_memzero(buf.data(), buf.size());
  if (code != 0) return fail(read_error(path, code));
  // A short file (say 10 bytes), an empty one, or an overlong one (KEY_BYTES + 1 read) all land
  // here. An empty file counts as damaged, not as missing.
  if (got != KEY_BYTES) {
    return fail(Error("the key file " + path.string() + " is damaged (it must hold " + std::to_string(KEY_BYTES) +
                      " bytes); remove it to sign in again"));
  }
  return std::optional<Key>(key);
}

Result<Key> key_file_made_on_first_use(const std::filesystem::path& path, const Key& fresh) {
  for (;;) {
    auto existing = read_key_file(path);
    if (!existing) return fail(std::move(existing).error());
    if (*existing) return **existing;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(Error("can't create the folder of the key file: " + ec.message()));
    const std::string_view bytes(reinterpret_cast<const char*>(fresh.bytes.data()), fresh.bytes.size());
    auto created = create_file_exclusively(path, bytes);
    if (!created) return fail(Error("can't create the key file: " + created.error().message()));
    if (*created) return fresh;
    // Another process was first: read its key.
  }
}

// A failed unlink is ignored, including when the file is already gone.
void remove_key_file(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

}  // namespace vekora::platform::linux_storage
