// Writing a whole file so that nobody ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

// Puts bytes at path in one step, replacing what was there: a reader sees the old file or
// the new one whole, also when the program crashes or the disk fills up half way. The file
// gets mode (by default readable and writable by its owner only; the umask does not apply).
// The folder must exist. Fails with the system's description of the error, leaving the old
// file as it was.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);

// Creates path holding bytes, whole, unless something is already there: false when another
// thread or process was first (its file is left alone). The folder must exist.
Result<bool> create_file_exclusively(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vekora::platform
