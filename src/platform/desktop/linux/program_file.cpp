// /proc/self/exe names the running image; once the file is replaced it reads "… (deleted)",
// hence the first answer is kept.
#include "platform/desktop/program_file.hpp"

#include <system_error>

namespace vekora::platform {

const std::filesystem::path& program_file() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : resolved;
  }();
  return path;
}

}  // namespace vekora::platform
