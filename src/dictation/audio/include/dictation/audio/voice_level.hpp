// The input level and speech detection of the capture buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace vekora::dictation {

// Consecutive speech needed before it counts as speech time.
inline constexpr std::uint32_t MIN_VOICED_MS = 40;

// Measures one interleaved buffer: stores its peak in MIC_PEAK, adapts NOISE_FLOOR, and
// after MIN_VOICED_MS of consecutive speech refreshes LAST_VOICE_MS with the current time.
// An empty buffer only sets MIC_PEAK to 0.
void update_voice_level(std::span<const float> samples, std::uint32_t sample_rate, unsigned channels);

}  // namespace vekora::dictation
