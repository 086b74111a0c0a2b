// The overlay's silence display, as a rule over the time since the last speech.
#pragma once

#include <cstdint>
#include <string>

namespace vekora::dictation {

struct SilenceState {
  enum class Kind { Active, Counting, Waiting };
  Kind kind = Kind::Active;
  std::int64_t seconds_left = -1;  // 5..1 while counting, -1 otherwise
  bool operator==(const SilenceState&) const = default;
};

const char* silence_state_name(SilenceState::Kind kind);

// "{state}:{seconds_left}", what the timer compares to notice a change.
std::string silence_key(const SilenceState& state);

// {"seconds_left":N,"state":"…"}
std::string silence_json(const SilenceState& state);

// The state for silence_ms without speech while not hibernating: counting from countdown_ms
// (whole seconds left until hibernate_ms, rounded up), waiting from hibernate_ms.
SilenceState silence_state_for(std::uint64_t silence_ms, std::uint64_t countdown_ms, std::uint64_t hibernate_ms);

}  // namespace vekora::dictation
