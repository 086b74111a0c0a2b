// The program's own executable file.
#pragma once

#include <filesystem>

namespace vekora::platform {

// The path of the program's executable, resolved at the first call and kept from then on.
// Call it at start: an update replaces the file under the same path, and a restart must start
// that new file, not the copy this process was started from (which is gone from the folder
// once replaced). Empty when the system can't tell.
const std::filesystem::path& program_file();

}  // namespace vekora::platform
