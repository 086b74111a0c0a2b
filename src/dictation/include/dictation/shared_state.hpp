// The values a dictation's threads and tasks share. Each is a plain atomic; no ordering with
// other data is relied on.
#pragma once

#include <atomic>
#include <cstdint>

namespace vekora::dictation {

struct DictationState {
  // Peak of the latest capture buffer (written by the capture thread, read by the level meter).
  std::atomic<float> MIC_PEAK{0.0f};
  // Adaptive RMS level of the background noise; 0 until the first buffer. Kept for the whole
  // process, so the next dictation starts from what the last one learned.
  std::atomic<float> NOISE_FLOOR{0.0f};
  // Milliseconds of consecutive buffers judged as speech (adding wraps around).
  std::atomic<std::uint32_t> VOICED_MS{0};
  // Wall-clock Unix milliseconds of the latest speech: the capture's voice detection, the
  // start of a dictation and recognised tokens all move it.
  std::atomic<std::uint64_t> LAST_VOICE_MS{0};
  // Set after a long silence (the connection is folded), cleared when speech resumes.
  std::atomic<bool> HIBERNATING{false};
};

// The process's one state: one dictation runs at a time.
DictationState& dictation_state();

// Every value back to its start, the learned noise floor too (for tests: a dictation's start
// resets only what it must).
void reset_dictation_state();

}  // namespace vekora::dictation
