/*
 * Maps how long silence has lasted to a three-state indicator and renders it as a change-detection
 * key and a JSON payload.
 */
#include "dictation/session/silence.hpp"

namespace vekora::dictation {

const char* silence_state_name(SilenceState::Kind kind) {
  switch (kind) {
    case SilenceState::Kind::Active: return "active";
    case SilenceState::Kind::Counting: return "counting";
    case SilenceState::Kind::Waiting: return "waiting";
  }
  return "active";
}

std::string silence_key(const SilenceState& state) {
  return std::string(silence_state_name(state.kind)) + ":" + std::to_string(state.seconds_left);
}

std::string silence_json(const SilenceState& state) {
  return "{\"seconds_left\":" + std::to_string(state.seconds_left) + ",\"state\":\"" +
         silence_state_name(state.kind) + "\"}";
}

SilenceState silence_state_for(std::uint64_t silence_ms, std::uint64_t countdown_ms, std::uint64_t hibernate_ms) {
  // Checked first, so a hibernate_ms at or below countdown_ms skips Counting entirely.
  if (silence_ms >= hibernate_ms) return {SilenceState::Kind::Waiting, -1};
  if (silence_ms >= countdown_ms) {
    // Rounds the seconds until hibernation up: with hibernate_ms 30000 and silence_ms 28500,
    // (30000+999-28500)/1000 gives 2.
    return {SilenceState::Kind::Counting, static_cast<std::int64_t>((hibernate_ms + 999 - silence_ms) / 1000)};
  }
  return {SilenceState::Kind::Active, -1};
}

}  // namespace vekora::dictation
