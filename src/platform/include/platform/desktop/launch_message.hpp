// The message in which a later launch hands its arguments and working folder to the running
// copy (see single_instance.hpp).
//
// A 4-byte big-endian length and then the payload: the number of arguments, each argument,
// and the working folder, every item a 4-byte big-endian length and its bytes. Each launch
// has exactly one encoding, so what decodes is what some launch sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vekora::platform {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const Launch&) const = default;
};

// The largest payload the running copy takes: a command line is far smaller, and a peer
// that announces more is not a launch of this program.
inline constexpr std::uint32_t MAX_LAUNCH_PAYLOAD = 1 << 20;

// The whole message, length first; fails when the payload would exceed MAX_LAUNCH_PAYLOAD.
Result<std::string> encode_launch(const Launch& launch);

// The bytes received so far on a connection: the launch once they hold the whole message,
// nothing while more may follow, and an error when no more bytes can make them a message
// (a length over the limit, a malformed payload, bytes past the announced length).
Result<std::optional<Launch>> decode_launch(std::string_view received);

}  // namespace vekora::platform
