// Signature files, public keys and their base64 as the update host and the settings give them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vekora::services::parse_minisign_signature(text);
  (void)vekora::services::parse_minisign_public_key(text);
  (void)vekora::services::decode_base64(text);
  return 0;
}
