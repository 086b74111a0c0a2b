// The session key in a file only the user can read: where no keyring runs, and the form a key
// had before it moved into the keyring. Internal to the storage module's data protection.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "session_key.hpp"

namespace vekora::platform::linux_storage {

// $XDG_STATE_HOME/Vekora/secret.key.
Result<std::filesystem::path> key_file_path();

// The file's key, none when there is no file. A file that can't be read or has the wrong size
// is reported, never replaced: a new key would make every token sealed with the old one
// unreadable for good, while the fault may pass (a disk being remounted, a backup restored).
Result<std::optional<Key>> read_key_file(const std::filesystem::path& path);

// The file's key; a file made now holds fresh. Of two processes making it at the same time one
// wins, and both use its key.
Result<Key> key_file_made_on_first_use(const std::filesystem::path& path, const Key& fresh);

// Removes the file once its key is kept elsewhere; a file that stays is only untidy.
void remove_key_file(const std::filesystem::path& path);

}  // namespace vekora::platform::linux_storage
