#include "dictation/audio/voice_level.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/clock.hpp"
#include "dictation/shared_state.hpp"

namespace vekora::dictation {

namespace {

constexpr float kFloorFallRate = 0.25f;   // a quarter of the gap per quieter buffer
constexpr float kFloorRiseRate = 0.002f;  // 0.2 % of the gap per louder buffer
constexpr float kThresholdOverFloor = 8.0f;
constexpr float kMinThreshold = 0.0056f;
constexpr float kMaxThreshold = 0.08f;

// The largest |x|, NaN samples ignored. For non-negative floats the order of the values is
// the order of their bit patterns, so the maximum runs on integers in independent lanes, which
// the compiler turns into vector instructions (the order of a maximum doesn't matter). A NaN's
// magnitude bits lie above infinity's and count as 0.
float peak_of(std::span<const float> x) {
  constexpr std::int32_t kMagnitude = 0x7fffffff, kInfinity = 0x7f800000;
  constexpr std::size_t kLanes = 8;
  const auto magnitude = [](float v) {
    const std::int32_t m = std::bit_cast<std::int32_t>(v) & kMagnitude;
    return m > kInfinity ? 0 : m;
  };
  std::int32_t lane[kLanes] = {};
  std::size_t i = 0;
  for (; i + kLanes <= x.size(); i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) lane[j] = std::max(lane[j], magnitude(x[i + j]));
  }
  std::int32_t peak = 0;
  for (; i < x.size(); ++i) peak = std::max(peak, magnitude(x[i]));
  for (const std::int32_t m : lane) peak = std::max(peak, m);
  return std::bit_cast<float>(peak);
}

// Sum of squares in sample order, as 32-bit floats: one addition after the other, so this
// file is built without aggressive loop vectorisation (an in-order vector reduction is slower).
float sum_of_squares(std::span<const float> x) {
  float sum = 0.0f;
  for (const float v : x) sum += v * v;
  return sum;
}

// The buffer's length in whole milliseconds, rounded up, at least 1.
std::uint32_t buffer_ms(std::size_t samples, std::uint32_t sample_rate, unsigned channels) {
  const std::size_t frames = samples / (channels == 0 ? 1 : channels);
  const double ms = std::ceil(static_cast<double>(frames) * 1000.0 / (sample_rate == 0 ? 1.0 : sample_rate));
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t whole = ms >= kMax ? std::numeric_limits<std::uint32_t>::max()
                              : ms > 0.0 ? static_cast<std::uint32_t>(ms)
                                         : 0;
  return whole == 0 ? 1 : whole;
}

}  // namespace

void update_voice_level(std::span<const float> samples, std::uint32_t sample_rate, unsigned channels) {
  const std::size_t n = samples.size();
  if (n == 0) {
    MIC_PEAK.store(0.0f, std::memory_order_relaxed);
    return;
  }
  MIC_PEAK.store(peak_of(samples), std::memory_order_relaxed);
  const float rms = std::sqrt(sum_of_squares(samples) / static_cast<float>(n));

  const float floor = NOISE_FLOOR.load(std::memory_order_relaxed);
  float next_floor;
  if (floor <= 0.0f) {
    next_floor = rms;
  } else if (floor > rms) {
    next_floor = floor + (rms - floor) * kFloorFallRate;
  } else {
    next_floor = floor + (rms - floor) * kFloorRiseRate;
  }
  NOISE_FLOOR.store(next_floor, std::memory_order_relaxed);

  // fmax/fmin ignore a NaN operand, so a NaN floor leaves the threshold at its minimum.
  const float threshold = std::fmin(std::fmax(next_floor * kThresholdOverFloor, kMinThreshold), kMaxThreshold);
  if (rms < threshold) {
    VOICED_MS.store(0, std::memory_order_relaxed);
    return;
  }

  const std::uint32_t ms = buffer_ms(n, sample_rate, channels);
  const std::uint32_t before = VOICED_MS.fetch_add(ms, std::memory_order_relaxed);
  const std::uint32_t total = before > std::numeric_limits<std::uint32_t>::max() - ms
                                  ? std::numeric_limits<std::uint32_t>::max()
                                  : before + ms;
  if (total < MIN_VOICED_MS) return;
  LAST_VOICE_MS.store(wall_clock_ms(), std::memory_order_relaxed);
}

}  // namespace vekora::dictation
