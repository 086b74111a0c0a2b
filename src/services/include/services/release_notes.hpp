// Release notes as the overlay shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekora::services {

// Marks a required update at the start of the notes' first line.
inline constexpr std::string_view URGENT_MARKER = "[필수]";

// The notes' lines (split at line feeds, a carriage return before one belonging to the line
// ending), each trimmed and freed of leading markers and bullets ("-", "*", "•"); empty ones
// are skipped.
std::vector<std::string> release_note_lines(std::string_view notes);

// True when the first line, without its leading white space, begins with URGENT_MARKER.
bool is_urgent_release(std::string_view notes);

}  // namespace vekora::services
