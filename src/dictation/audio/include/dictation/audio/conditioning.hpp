// Turning capture buffers into 16 kHz mono signed 16-bit audio: sample conversion, the mono
// mix and the resampler.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dictation/types.hpp"

namespace vekora::dictation {

inline constexpr double TARGET_SAMPLE_RATE = 16000.0;

// Each sample divided by 32767, so -32768 becomes slightly below -1.
std::vector<float> i16_to_f32(std::span<const std::int16_t> samples);

// One sample per group of `channels` interleaved samples: their sum, in order, divided by the
// channel count. A shorter last group is divided by the full count too. A count of 0 counts
// as 1.
std::vector<float> mix_to_mono(std::span<const float> interleaved, unsigned channels);

// Linear-interpolation resampler state, carried across the buffers of one capture.
struct Resampler {
  // Mono samples at the device's rate not yet consumed.
  std::vector<float> pending;
  // Read position in input samples, relative to pending's first sample (it may lie beyond
  // pending's end when the input rate is above three times the output rate).
  double pos = 0.0;
  // Input samples per output sample: device rate / 16000.
  double step = 1.0;

  static Resampler for_rate(std::uint32_t sample_rate) { return {{}, 0.0, sample_rate / TARGET_SAMPLE_RATE}; }
};

// Appends `mono` and returns every output sample whose interpolation pair is now complete
// (possibly none). One input sample before the read position is kept for the next buffer.
AudioChunk resample_to_16k(Resampler& resampler, std::span<const float> mono);

}  // namespace vekora::dictation
