#include "dictation/audio/voice_level.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/clock.hpp"
#include "dictation/shared_state.hpp"

namespace vekora::dictation {

namespace {

constexpr float FLOOR_FALL_RATE = 0.25f;   // a quarter of the gap per quieter buffer
constexpr float FLOOR_RISE_RATE = 0.002f;  // 0.2 % of the gap per louder buffer
constexpr float THRESHOLD_OVER_FLOOR = 8.0f;
constexpr float MIN_THRESHOLD = 0.0056f;
constexpr float MAX_THRESHOLD = 0.08f;

struct Levels {
  float peak;            // the largest |x|, NaN samples ignored
  float sum_of_squares;  // in sample order, as 32-bit floats
};

// One pass for both. The additions of the sum go one after the other, and their latency sets
// the pace; the peak runs alongside in independent lanes (a maximum doesn't depend on the
// order) and so costs nothing extra. A NaN never replaces a lane's value.
Levels levels_of(std::span<const float> x) {
  constexpr std::size_t LANES = 4;
  const auto larger = [](float a, float b) { return a > b ? a : b; };
  float lane[LANES] = {};
  float sum = 0.0f;
  std::size_t i = 0;
  for (; i + LANES <= x.size(); i += LANES) {
    for (std::size_t j = 0; j < LANES; ++j) lane[j] = larger(std::fabs(x[i + j]), lane[j]);
    for (std::size_t j = 0; j < LANES; ++j) sum += x[i + j] * x[i + j];
  }
  for (; i < x.size(); ++i) {
    lane[0] = larger(std::fabs(x[i]), lane[0]);
    sum += x[i] * x[i];
  }
  return {larger(larger(lane[0], lane[1]), larger(lane[2], lane[3])), sum};
}

// The buffer's length in whole milliseconds, rounded up, at least 1.
std::uint32_t buffer_ms(std::size_t samples, std::uint32_t sample_rate, unsigned channels) {
  const std::size_t frames = samples / (channels == 0 ? 1 : channels);
  const double ms = std::ceil(static_cast<double>(frames) * 1000.0 / (sample_rate == 0 ? 1.0 : sample_rate));
  constexpr double UINT32_LIMIT = std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t whole = ms >= UINT32_LIMIT ? std::numeric_limits<std::uint32_t>::max()
                              : ms > 0.0 ? static_cast<std::uint32_t>(ms)
                                         : 0;
  return whole == 0 ? 1 : whole;
}

}  // namespace

void update_voice_level(std::span<const float> samples, std::uint32_t sample_rate, unsigned channels) {
  const std::size_t n = samples.size();
  if (n == 0) {
    dictation_state().MIC_PEAK.store(0.0f, std::memory_order_relaxed);
    return;
  }
  const Levels levels = levels_of(samples);
  dictation_state().MIC_PEAK.store(levels.peak, std::memory_order_relaxed);
  const float rms = std::sqrt(levels.sum_of_squares / static_cast<float>(n));
  // A NaN or infinite sample (a broken buffer from the device) says nothing about the voice,
  // and taken into the floor it would stay there for the life of the process.
  if (!std::isfinite(rms)) {
    dictation_state().VOICED_MS.store(0, std::memory_order_relaxed);
    return;
  }

  const float floor = dictation_state().NOISE_FLOOR.load(std::memory_order_relaxed);
  float next_floor;
  if (floor <= 0.0f) {
    next_floor = rms;
  } else if (floor > rms) {
    next_floor = floor + (rms - floor) * FLOOR_FALL_RATE;
  } else {
    next_floor = floor + (rms - floor) * FLOOR_RISE_RATE;
  }
  dictation_state().NOISE_FLOOR.store(next_floor, std::memory_order_relaxed);

  const float threshold = std::fmin(std::fmax(next_floor * THRESHOLD_OVER_FLOOR, MIN_THRESHOLD), MAX_THRESHOLD);
  if (rms < threshold) {
    dictation_state().VOICED_MS.store(0, std::memory_order_relaxed);
    return;
  }

  const std::uint32_t ms = buffer_ms(n, sample_rate, channels);
  const std::uint32_t before = dictation_state().VOICED_MS.fetch_add(ms, std::memory_order_relaxed);
  const std::uint32_t total = before > std::numeric_limits<std::uint32_t>::max() - ms
                                  ? std::numeric_limits<std::uint32_t>::max()
                                  : before + ms;
  if (total < MIN_VOICED_MS) return;
  dictation_state().LAST_VOICE_MS.store(wall_clock_ms(), std::memory_order_relaxed);
}

}  // namespace vekora::dictation
