// The session keys of this run, kept in memory that libsodium guards (pages of their own,
// inaccessible between uses, wiped when freed), so that only the first use of a run asks the
// keyring. Internal to the storage module's data protection; every call may run on any thread
// and none blocks for longer than a copy.
#pragma once

#include <optional>
#include <vector>

#include "platform/storage/data_protection.hpp"
#include "session_key.hpp"

namespace vekora::platform::linux_storage {

bool keys_in_memory();
// The keys, the sealing one first; none while nothing is kept.
std::vector<Key> recall_keys();
// Keeps keys (the sealing one first) in place of any kept before. Memory that can't be had
// keeps nothing: the next use asks the keyring again.
void remember_keys(const std::vector<Key>& keys);
void forget_keys();

// Why the last attempt to have the keys failed, for the uses that may not ask again.
void remember_failure(ProtectionFailure why);
std::optional<ProtectionFailure> last_failure();

}  // namespace vekora::platform::linux_storage
