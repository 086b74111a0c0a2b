// The time constants of a dictation's tasks. The program runs with these values; tests run
// the same code with shorter ones.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace vekora::dictation {

using std::chrono::milliseconds;

struct SessionTimings {
  // Presses closer together than this are ignored.
  std::uint64_t debounce_ms = 500;

  // Silence timer: one round every tick; the countdown shows from countdown_ms of silence,
  // the connection folds (hibernation) at hibernate_ms, and the dictation ends after
  // standby_limit in hibernation.
  milliseconds silence_tick{500};
  std::uint64_t countdown_ms = 25000;
  std::uint64_t hibernate_ms = 30000;
  milliseconds standby_limit{600000};

  milliseconds level_tick{80};
  milliseconds foreground_tick{600};

  // Streaming supervisor.
  std::array<milliseconds, 3> reconnect_delays{milliseconds(400), milliseconds(1000), milliseconds(2500)};
  milliseconds reconnect_reset{30000};
  milliseconds hibernation_tick{100};
  std::uint64_t wake_window_ms = 150;

  // Winding down after a stop.
  milliseconds stream_finish_limit{3000};
  milliseconds typing_finish_limit{5000};
};

}  // namespace vekora::dictation
