// Release notes from the update manifest, cleaned into display lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/release_notes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vekora::services::release_note_lines(text);
  (void)vekora::services::is_urgent_release(text);
  return 0;
}
