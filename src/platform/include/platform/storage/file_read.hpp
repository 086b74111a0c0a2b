// Reading a whole file.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace vekora::platform {

// The bytes of the file at path. Fails with the system's description of the error.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vekora::platform
