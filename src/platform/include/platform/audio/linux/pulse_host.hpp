// The PulseAudio host, for a given server address (tests run their own servers).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio_capture.hpp"

namespace vekora::platform {

// `server` as libpulse takes it ("unix:/path/native"); none: $PULSE_SERVER or the per-user
// socket. No server is ever started.
std::unique_ptr<AudioHost> pulse_audio_host(std::optional<std::string> server = std::nullopt);

}  // namespace vekora::platform
