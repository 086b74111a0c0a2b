// The update host's manifest and the versions in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/updater/manifest.hpp"
#include "services/updater/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vekora::services::parse_manifest(text);
  (void)vekora::services::parse_version(text);
  return 0;
}
