// The polish server's answers: the first two bytes are the status, the rest the body. Every
// answer is text to type or an error to log, and text to type never starts or ends in a blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/unicode.hpp"
#include "dictation/typing/polish.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  vekora::net::HttpResponse response;
  response.status = static_cast<unsigned>(data[0] << 8 | data[1]) % 1000;
  response.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto text = vekora::dictation::read_polish_answer(std::move(response));
  if (text && vekora::unicode::trim(*text) != *text) std::abort();
  return 0;
}
