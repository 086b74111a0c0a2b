// The session key in the desktop's keyring: the Secret Service (GNOME Keyring, KWallet,
// KeePassXC) reached through libsecret, one item of this program's own schema in the default
// collection, labelled "Vekora session key". Internal to the storage module's data protection.
//
// Each call runs on a thread of its own and is waited for a bounded time, then cancelled: a bus
// or keyring that doesn't answer never holds the caller for long. Once the keyring may show its
// prompt the wait is longer, since the user is typing.
#pragma once

#include <string>

#include "core/result.hpp"
#include "platform/storage/data_protection.hpp"
#include "session_key.hpp"

namespace vekora::platform::linux_storage {

enum class KeyringHolds {
  NoKeyring,  // no Secret Service in this session: no bus, or nobody owns the name and the bus can't start one
  Nothing,    // a keyring runs, without this program's key
  Damaged,    // this program's item holds no key of the right form
  TheKey,
};

struct KeyringAnswer {
  KeyringHolds holds = KeyringHolds::NoKeyring;
  Key key;             // TheKey
  std::string damage;  // Damaged: what is wrong with the item
};

// What the keyring holds. A locked item is unlocked first when the prompt is allowed, so the
// desktop's unlock prompt may come up. Fails when a keyring runs but its key can't be had: it
// stays locked (the prompt dismissed, or not allowed), or it doesn't answer in time.
Result<KeyringAnswer> read_keyring_key(KeyringPrompt prompt);

// Keeps key in the default collection in place of this program's item there. With the prompt
// allowed, the keyring may prompt to unlock (or make) that collection; without, the key goes
// only into a default collection that exists and is unlocked, and the call fails otherwise.
Status store_keyring_key(const Key& key, KeyringPrompt prompt);

}  // namespace vekora::platform::linux_storage
