// The diagnostic log: app.log in the log folder, one line per call, no levels, no rotation.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vekora {

// The local application-data folder, then "Vekora", then "logs"; none when the local folder
// can't be determined. Only computes the path.
std::optional<std::filesystem::path> log_dir();

// Appends "[%Y-%m-%dT%H:%M:%SZ] message\n" (UTC) to app.log. Never fails, keeps no state and
// may be called from any thread: each call creates the folder when missing, opens the file
// for appending, writes the whole line with one write and closes it. The folder is made
// 0700 and the file 0600 (narrowed when it was more open).
void log_line(std::string_view message);

// The same, for another file in the log folder (polish.log).
void append_log_file(std::string_view file_name, std::string_view message);

}  // namespace vekora
