// Sealing with a random per-user key kept in a file that only the user can read
// (XSalsa20-Poly1305 secret boxes). Sealed bytes: nonce, then the box.
#include "platform/storage/data_protection.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "platform/storage/atomic_file.hpp"
#include "platform/storage/known_folders.hpp"

namespace vekora::platform {

namespace {

constexpr std::size_t KEY_BYTES = crypto_secretbox_KEYBYTES;
constexpr std::size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
constexpr std::size_t MAC_BYTES = crypto_secretbox_MACBYTES;

// The key, wiped from memory when it goes.
struct Key {
  std::array<unsigned char, KEY_BYTES> bytes{};
  Key() = default;
  Key(const Key& other) = default;
  Key& operator=(const Key&) = default;
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

Status init_sodium() {
  static const int rc = sodium_init();  // once; later calls would be no-ops anyway
  if (rc < 0) return fail(Error("the cryptography library could not start"));
  return {};
}

Result<std::filesystem::path> key_path() {
  const auto local = local_data_dir();
  if (!local) return fail(Error("no per-user folder for the key file"));
  return *local / "Vekora" / "secret.key";
}

enum class KeyState { Present, Missing };

// Reads the key file. One that can't be read or has the wrong size is reported, never
// replaced: a new key would make every token sealed with the old one unreadable for good,
// while the fault may pass (a disk being remounted, a backup being restored). Only sealing
// a token needs the key, so a signed-out user still saves settings meanwhile.
Result<KeyState> read_key(const std::filesystem::path& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return KeyState::Missing;
    return fail(Error("can't read the key file " + path.string() + ": " + std::system_category().message(errno)));
  }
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
  if (code != 0) {
    sodium_memzero(buf.data(), buf.size());
    return fail(Error("can't read the key file " + path.string() + ": " + std::system_category().message(code)));
  }
  if (got != KEY_BYTES) {
    sodium_memzero(buf.data(), buf.size());
    return fail(Error("the key file " + path.string() + " is damaged (it must hold " + std::to_string(KEY_BYTES) +
                      " bytes); remove it to sign in again"));
  }
  std::copy_n(buf.begin(), KEY_BYTES, key.bytes.begin());
  sodium_memzero(buf.data(), buf.size());
  return KeyState::Present;
}

// The user's key; with create, a new one is made on first use. Of two processes making it at
// the same time one wins, and both use its key.
Result<Key> user_key(bool create) {
  auto path = key_path();
  if (!path) return fail(std::move(path).error());
  Key key;
  for (;;) {
    auto state = read_key(*path, key);
    if (!state) return fail(std::move(state).error());
    if (*state == KeyState::Present) return key;
    if (!create) return fail(Error("this user has no key to open sealed data"));
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail(Error("can't create the folder of the key file: " + ec.message()));
    randombytes_buf(key.bytes.data(), key.bytes.size());
    const std::string_view bytes(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    auto created = create_file_exclusively(*path, bytes);
    if (!created) return fail(Error("can't create the key file: " + created.error().message()));
    if (*created) return key;
    // Another process was first: read its key.
  }
}

}  // namespace

Result<std::string> protect(std::string_view plain) {
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  auto key = user_key(true);
  if (!key) return fail(std::move(key).error());
  std::string sealed(NONCE_BYTES + MAC_BYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, NONCE_BYTES);
  crypto_secretbox_easy(out + NONCE_BYTES, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        key->bytes.data());
  return sealed;
}

Result<std::string> unprotect(std::string_view sealed) {
  if (sealed.size() < NONCE_BYTES + MAC_BYTES) return fail(Error("the sealed data is cut short"));
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  auto key = user_key(false);
  if (!key) return fail(std::move(key).error());
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - NONCE_BYTES - MAC_BYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + NONCE_BYTES,
                                 sealed.size() - NONCE_BYTES, in, key->bytes.data()) != 0) {
    return fail(Error("the sealed data was not sealed with this user's key, or it is damaged"));
  }
  return plain;
}

}  // namespace vekora::platform
