// The hand-over from a later launch: any bytes received so far decode to a launch, to "more to
// come" or to an error, never a crash. A launch has one encoding, so what decodes encodes back
// to exactly the bytes received; an error stays one whatever follows; and a launch made of the
// input's pieces survives encoding and decoding, and a cut of its message waits for the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/launch_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora::platform;
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const auto decoded = decode_launch(received);
  if (decoded && *decoded) {
    const auto again = encode_launch(**decoded);
    if (!again || *again != received) std::abort();
  }
  if (!decoded && decode_launch(std::string(received) + '\0')) std::abort();

  // The input's NUL-separated pieces as arguments, the last one as the working folder.
  Launch launch;
  for (std::size_t start = 0;;) {
    const std::size_t end = received.find('\0', start);
    if (end == std::string_view::npos) {
      launch.cwd = received.substr(start);
      break;
    }
    launch.args.emplace_back(received.substr(start, end - start));
    start = end + 1;
  }
  const auto message = encode_launch(launch);
  if (!message) return 0;  // longer than a hand-over may be
  const auto back = decode_launch(*message);
  if (!back || !*back || **back != launch) std::abort();
  const auto partial = decode_launch(std::string_view(*message).substr(0, size % message->size()));
  if (!partial || *partial) std::abort();
  return 0;
}
