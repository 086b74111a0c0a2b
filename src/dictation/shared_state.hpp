// The process-wide values a dictation's threads and tasks share. Each is a plain atomic; no
// ordering with other data is relied on.
#pragma once

#include <atomic>
#include <cstdint>

namespace vekora::dictation {

// Peak of the latest capture buffer (written by the capture thread, read by the level meter).
inline std::atomic<float> MIC_PEAK{0.0f};
// Wall-clock Unix milliseconds of the latest speech: the capture's voice detection, the
// start of a dictation and recognised tokens all move it.
inline std::atomic<std::uint64_t> LAST_VOICE_MS{0};
// Set after a long silence (the connection is folded), cleared when speech resumes.
inline std::atomic<bool> HIBERNATING{false};
// Wall-clock Unix milliseconds of the latest hotkey press that reached the toggle.
inline std::atomic<std::uint64_t> LAST_TOGGLE_MS{0};

}  // namespace vekora::dictation
