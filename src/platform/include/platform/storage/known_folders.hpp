// The per-user folders the program keeps its files in.
#pragma once

#include <filesystem>
#include <optional>

namespace vekora::platform {

// Roaming application data (settings that follow the user): $XDG_CONFIG_HOME, else
// ~/.config. None when neither can be determined.
std::optional<std::filesystem::path> roaming_data_dir();

// Local application data (logs, machine-bound secrets): $XDG_STATE_HOME, else
// ~/.local/state. None when neither can be determined.
std::optional<std::filesystem::path> local_data_dir();

}  // namespace vekora::platform
