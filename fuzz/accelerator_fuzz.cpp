// Hotkey texts from the configuration file: the parser answers every text with a key or an
// error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/desktop/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vekora::platform::parse_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
