// The configuration file as anyone may have written it (once the store has checked its UTF-8): the reader
// never crashes, and what it accepts is written and read back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.hpp"
#include "core/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The store hands the reader only well-formed UTF-8 (it refuses other files itself).
  if (!vekora::unicode::is_valid_utf8(text)) return 0;
  auto parsed = vekora::parse_config(text);
  if (!parsed) return 0;
  auto again = vekora::parse_config(vekora::config_to_json(*parsed));
  if (!again || !(*again == *parsed)) std::abort();
  return 0;
}
