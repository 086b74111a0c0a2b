// The session key in the desktop's keyring: the Secret Service (GNOME Keyring, KWallet,
// KeePassXC) reached through libsecret, one item of this program's own schema in the default
// collection, labelled "Vekora session key". Internal to the storage module's data protection.
//
// Each call runs on a thread of its own and is waited for a bounded time, then cancelled: a bus
// or keyring that doesn't answer never holds the caller (often the main thread) for long. Once
// the keyring may show its unlock prompt the wait is longer, since the user is typing.
#pragma once

#include "core/result.hpp"
#include "session_key.hpp"

namespace vekora::platform::linux_storage {

enum class KeyringHolds {
  NoKeyring,  // no Secret Service in this session: no bus, or nobody owns the name and the bus can't start one
  Nothing,    // a keyring runs, without this program's key
  TheKey,
};

struct KeyringAnswer {
  KeyringHolds holds = KeyringHolds::NoKeyring;
  Key key;  // TheKey
};

// What the keyring holds. A locked item is unlocked first, so the desktop's unlock prompt may
// come up. Fails when a keyring runs but its key can't be had: it stays locked (the prompt was
// dismissed), it doesn't answer in time, or the item holds no key of the right form.
Result<KeyringAnswer> read_keyring_key();

// Keeps key in the default collection in place of this program's item there. May prompt to
// unlock (or create) that collection.
Status store_keyring_key(const Key& key);

}  // namespace vekora::platform::linux_storage
