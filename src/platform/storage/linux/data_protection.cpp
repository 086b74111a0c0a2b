// Sealing with a random per-user key (XSalsa20-Poly1305 secret boxes). Sealed bytes: nonce,
// then the box. The key is kept in the keyring, or in the key file where no keyring runs or
// the keyring won't take it, and in memory for the rest of the run once had.
#include "platform/storage/data_protection.hpp"

#include <mutex>
#include <vector>

#include "key_file.hpp"
#include "key_memory.hpp"
#include "keyring_key.hpp"

namespace vekora::platform {

namespace {

using linux_storage::Key;
using linux_storage::KeyringHolds;

constexpr std::size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
constexpr std::size_t MAC_BYTES = crypto_secretbox_MACBYTES;
constexpr std::string_view NO_KEY = "this user has no key to open sealed data";
constexpr std::string_view NOT_IN_MEMORY = "the session key is not in memory yet";
constexpr std::string_view NOT_OURS = "the sealed data was not sealed with this user's key, or it is damaged";

thread_local bool KEYRING_OFF_HERE = false;

// One trip to the keyring at a time in the process: two first seals must agree on one key, and
// a second use waits for the first's answer instead of prompting again.
std::mutex KEY_CHOICE;

ProtectionFailure data_failure(Error error) { return {false, std::move(error)}; }
ProtectionFailure keyring_failure(Error error) { return {true, std::move(error)}; }

Result<void, ProtectionFailure> init_sodium() {
  static const int rc = sodium_init();  // once; later calls would be no-ops anyway
  if (rc < 0) return fail(data_failure(Error("the cryptography library could not start")));
  return {};
}

enum class Need { Seal, Open };

// This user's keys as a trip to the keyring found them, the sealing one first, and what is
// worth telling about where they are.
struct Found {
  std::vector<Key> keys;
  // The keyring answered, so these are all the keys there are; otherwise a locked keyring may
  // hold one more.
  bool complete = true;
  std::optional<Protected::KeyFileUse> key_file;
  std::optional<Error> replaced_damaged_item;
};

// The file's key into the keyring, when the keyring takes it without a prompt (a default
// keyring that exists and is unlocked); the file goes once the keyring is seen to hold its
// key. Why it stays in the file otherwise: a later run tries again.
std::optional<Error> move_into_keyring(const std::filesystem::path& file, const Key& key) {
  if (auto stored = linux_storage::store_keyring_key(key, KeyringPrompt::Never); !stored)
    return stored.error();
  auto back = linux_storage::read_keyring_key(KeyringPrompt::Never);
  if (!back) return back.error();
  if (back->holds != KeyringHolds::TheKey || !(back->key == key))
    return Error("the keyring did not give the key back");
  linux_storage::remove_key_file(file);
  return std::nullopt;
}

Result<Found, ProtectionFailure> find_keys(Need need, KeyringPrompt prompt) {
  auto file = linux_storage::key_file_path();
  if (!file) return fail(data_failure(std::move(file).error()));
  auto keyring = linux_storage::read_keyring_key(prompt);

  if (keyring && keyring->holds == KeyringHolds::NoKeyring) {
    if (need == Need::Seal) {
      auto key = linux_storage::key_file_made_on_first_use(*file, Key::random());
      if (!key) return fail(data_failure(std::move(key).error()));
      return Found{{*key}, true, Protected::KeyFileUse{}, std::nullopt};
    }
    auto key = linux_storage::read_key_file(*file);
    if (!key) return fail(data_failure(std::move(key).error()));
    if (!*key) return fail(data_failure(Error(std::string(NO_KEY))));
    return Found{{**key}, true, Protected::KeyFileUse{}, std::nullopt};
  }

  if (keyring && keyring->holds == KeyringHolds::TheKey) {
    Found found{{keyring->key}, true, std::nullopt, std::nullopt};
    // A key file beside it is what a move left when its removal failed, or a keyring's late
    // store of the key a sign-in kept in the file (it goes now); or one made while the keyring
    // did not take the key, which still opens what it sealed.
    if (auto left = linux_storage::read_key_file(*file); left && *left) {
      if (**left == keyring->key) {
        linux_storage::remove_key_file(*file);
      } else {
        found.keys.push_back(**left);
      }
    }
    return found;
  }

  // A keyring runs without a usable key of ours (none, or a damaged item), or it did not answer
  // or stayed locked.
  const bool damaged = keyring && keyring->holds == KeyringHolds::Damaged;
  const std::optional<Error> damage = damaged ? std::optional<Error>(Error(keyring->damage)) : std::nullopt;
  auto left = linux_storage::read_key_file(*file);
  if (!left) return fail(data_failure(std::move(left).error()));
  if (*left) {
    Found found{{**left}, keyring.has_value(), Protected::KeyFileUse{}, std::nullopt};
    if (!keyring) {
      found.key_file->keyring_failure = keyring.error();
    } else if (auto stays = move_into_keyring(*file, **left)) {
      found.key_file->keyring_failure = std::move(*stays);
    } else {
      found.key_file.reset();
      found.replaced_damaged_item = damage;
    }
    return found;
  }

  // Nothing anywhere. What was sealed before can't be opened, and a new key is made only to
  // seal, never in place of one that exists.
  if (need == Need::Open) {
    if (!keyring)
      return fail(keyring_failure(keyring.error().context("can't get the session key from the keyring")));
    if (damaged) return fail(keyring_failure(*damage));
    return fail(data_failure(Error(std::string(NO_KEY))));
  }
  const Key key = Key::random();
  Error not_taken = keyring ? Error() : keyring.error();
  if (keyring) {
    // A damaged item is replaced: what it sealed could not be opened anyway.
    auto stored = linux_storage::store_keyring_key(key, prompt);
    if (stored) return Found{{key}, true, std::nullopt, damage};
    not_taken = stored.error();
  }
  // The keyring did not take it: the same key goes to the file, so a store that lands late
  // changes nothing.
  auto kept = linux_storage::key_file_made_on_first_use(*file, key);
  if (!kept) {
    return fail(keyring_failure(
        kept.error().context("the keyring did not keep the session key (" + not_taken.full_text() + ")")));
  }
  return Found{{*kept}, keyring.has_value(), Protected::KeyFileUse{std::move(not_taken)}, std::nullopt};
}

// Runs use with this user's keys, from memory or from a trip to the keyring; use says whether
// they served. A trip's keys stay in memory for the run when they are all there are or when
// they served, and its notes go into protection; a trip that failed, or whose keys did not
// serve while the keyring held back, fails as the keyring's failure.
template <class Use>
Result<void, ProtectionFailure> with_user_keys(Need need, KeyringPrompt prompt, Protected& protection,
                                               Use use) {
  const auto from_memory = [&]() -> std::optional<Result<void, ProtectionFailure>> {
    auto keys = linux_storage::recall_keys();
    if (keys.empty()) return std::nullopt;
    if (use(keys)) return Result<void, ProtectionFailure>();
    return Result<void, ProtectionFailure>(fail(data_failure(Error(std::string(NOT_OURS)))));
  };
  if (auto done = from_memory()) return std::move(*done);
  if (KEYRING_OFF_HERE)
    return fail(linux_storage::last_failure().value_or(keyring_failure(Error(std::string(NOT_IN_MEMORY)))));
  std::lock_guard lock(KEY_CHOICE);
  // Another use may have brought the key while this one waited.
  if (auto done = from_memory()) return std::move(*done);
  auto found = find_keys(need, prompt);
  if (!found) {
    linux_storage::remember_failure(found.error());
    return fail(std::move(found).error());
  }
  const bool served = use(found->keys);
  if (!served && !found->complete) {
    Error held_back = found->key_file && found->key_file->keyring_failure ? *found->key_file->keyring_failure
                                                                          : Error(std::string(NOT_OURS));
    auto failure = keyring_failure(held_back.context("can't get the session key from the keyring"));
    linux_storage::remember_failure(failure);
    return fail(std::move(failure));
  }
  linux_storage::remember_keys(found->keys);
  protection.key_file = std::move(found->key_file);
  protection.replaced_damaged_item = std::move(found->replaced_damaged_item);
  if (!served) return fail(data_failure(Error(std::string(NOT_OURS))));
  return {};
}

}  // namespace

Result<Protected, ProtectionFailure> protect(std::string_view plain, KeyringPrompt prompt) {
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  Protected protection;
  std::string sealed(NONCE_BYTES + MAC_BYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  auto done = with_user_keys(Need::Seal, prompt, protection, [&](const std::vector<Key>& keys) {
    randombytes_buf(out, NONCE_BYTES);
    crypto_secretbox_easy(out + NONCE_BYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, keys.front().bytes.data());
    return true;
  });
  if (!done) return fail(std::move(done).error());
  protection.bytes = std::move(sealed);
  return protection;
}

Result<Protected, ProtectionFailure> unprotect(std::string_view sealed) {
  if (sealed.size() < NONCE_BYTES + MAC_BYTES)
    return fail(data_failure(Error("the sealed data is cut short")));
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  Protected protection;
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - NONCE_BYTES - MAC_BYTES, '\0');
  auto done =
      with_user_keys(Need::Open, KeyringPrompt::Allowed, protection, [&](const std::vector<Key>& keys) {
        for (const Key& key : keys) {
          if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + NONCE_BYTES,
                                         sealed.size() - NONCE_BYTES, in, key.bytes.data()) == 0) {
            return true;
          }
        }
        return false;
      });
  if (!done) return fail(std::move(done).error());
  protection.bytes = std::move(plain);
  return protection;
}

bool session_key_in_memory() { return linux_storage::keys_in_memory(); }

void never_ask_the_keyring_on_this_thread() { KEYRING_OFF_HERE = true; }

void forget_session_key() {
  std::lock_guard lock(KEY_CHOICE);
  linux_storage::forget_keys();
}

}  // namespace vekora::platform
