// The page's command arguments: every reader answers every JSON value with a value or the
// mismatch text, never a crash; a configuration the reader accepts survives a write and a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/arguments.hpp"
#include "config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora;
  // Arguments reach the readers as the page's message reader left them.
  const auto parsed = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const Json& value = *parsed;
  (void)commands::text_value(value);
  (void)commands::bool_value(value);
  (void)commands::u8_value(value);
  (void)commands::i32_value(value);
  if (auto config = commands::config_value(value)) {
    auto again = parse_config(config_to_json(*config));
    if (!again || !(*again == *config)) std::abort();
  }
  return 0;
}
