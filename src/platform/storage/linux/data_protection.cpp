// Sealing with a random per-user key (XSalsa20-Poly1305 secret boxes). Sealed bytes: nonce,
// then the box. The key is kept in the keyring, or in the key file where no keyring runs.
#include "platform/storage/data_protection.hpp"

#include <mutex>
#include <vector>

#include "key_file.hpp"
#include "keyring_key.hpp"

namespace vekora::platform {

namespace {

using linux_storage::Key;
using linux_storage::KeyringHolds;

constexpr std::size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
constexpr std::size_t MAC_BYTES = crypto_secretbox_MACBYTES;
constexpr std::string_view NO_KEY = "this user has no key to open sealed data";

Status init_sodium() {
  static const int rc = sodium_init();  // once; later calls would be no-ops anyway
  if (rc < 0) return fail(Error("the cryptography library could not start"));
  return {};
}

enum class Need { Seal, Open };

// This user's keys: the first seals, each opens.
struct UserKeys {
  std::vector<Key> keys;
  bool without_keyring = false;
};

// One choice of key at a time in the process: two first seals must agree on one key.
std::mutex KEY_CHOICE;

// The file goes only once the keyring is seen to hold its key; a move that fails (the
// keyring's prompt dismissed) is tried again at the next use, the file's key serving meanwhile.
void move_into_keyring(const std::filesystem::path& file, const Key& key) {
  if (!linux_storage::store_keyring_key(key)) return;
  auto back = linux_storage::read_keyring_key();
  if (back && back->holds == KeyringHolds::TheKey && back->key == key) linux_storage::remove_key_file(file);
}

Result<UserKeys> user_keys(Need need) {
  std::lock_guard lock(KEY_CHOICE);
  auto file = linux_storage::key_file_path();
  if (!file) return fail(std::move(file).error());
  auto keyring = linux_storage::read_keyring_key();
  if (!keyring) return fail(keyring.error().context("can't get the session key from the keyring"));

  switch (keyring->holds) {
    case KeyringHolds::NoKeyring: {
      if (need == Need::Seal) {
        auto key = linux_storage::key_file_made_on_first_use(*file);
        if (!key) return fail(std::move(key).error());
        return UserKeys{{*key}, true};
      }
      auto key = linux_storage::read_key_file(*file);
      if (!key) return fail(std::move(key).error());
      if (!*key) return fail(Error(std::string(NO_KEY)));
      return UserKeys{{**key}, true};
    }
    case KeyringHolds::TheKey: {
      UserKeys found{{keyring->key}};
      // A key file beside it is what a move left when its removal failed (it goes now), or
      // one made in a session without a keyring, which still opens what it sealed.
      if (auto left = linux_storage::read_key_file(*file); left && *left) {
        if (**left == keyring->key) {
          linux_storage::remove_key_file(*file);
        } else {
          found.keys.push_back(**left);
        }
      }
      return found;
    }
    case KeyringHolds::Nothing: break;
  }

  auto left = linux_storage::read_key_file(*file);
  if (!left) return fail(std::move(left).error());
  if (*left) {
    move_into_keyring(*file, **left);
    return UserKeys{{**left}};
  }
  // Nothing anywhere: what was sealed before can't be opened, and a new key is made only to
  // seal, never in place of one that exists.
  if (need == Need::Open) return fail(Error(std::string(NO_KEY)));
  const Key key = Key::random();
  if (auto stored = linux_storage::store_keyring_key(key); !stored) {
    return fail(stored.error().context("can't keep a new session key in the keyring"));
  }
  return UserKeys{{key}};
}

}  // namespace

Result<Protected> protect(std::string_view plain) {
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  auto keys = user_keys(Need::Seal);
  if (!keys) return fail(std::move(keys).error());
  std::string sealed(NONCE_BYTES + MAC_BYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, NONCE_BYTES);
  crypto_secretbox_easy(out + NONCE_BYTES, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out,
                        keys->keys.front().bytes.data());
  return Protected{std::move(sealed), keys->without_keyring};
}

Result<Protected> unprotect(std::string_view sealed) {
  if (sealed.size() < NONCE_BYTES + MAC_BYTES) return fail(Error("the sealed data is cut short"));
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  auto keys = user_keys(Need::Open);
  if (!keys) return fail(std::move(keys).error());
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - NONCE_BYTES - MAC_BYTES, '\0');
  for (const Key& key : keys->keys) {
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + NONCE_BYTES,
                                   sealed.size() - NONCE_BYTES, in, key.bytes.data()) == 0) {
      return Protected{std::move(plain), keys->without_keyring};
    }
  }
  return fail(Error("the sealed data was not sealed with this user's key, or it is damaged"));
}

}  // namespace vekora::platform
