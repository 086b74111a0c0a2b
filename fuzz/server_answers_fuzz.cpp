// Answers of the maker's server: JSON bodies, the terms list, and the page's base64 PDF.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/pdf_terms.hpp"
#include "account/response_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora::account;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)decode_base64_strict(text);
  if (auto body = parse_json_body(text)) (void)terms_from_answer(*body);
  return 0;
}
