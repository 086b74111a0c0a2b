#include "dictation/audio/conditioning.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vekora::dictation {

namespace {

// clamp(v, -1, 1) × 32767, truncated toward zero; NaN gives 0. Branch-free, so it vectorises.
std::int16_t to_i16(float v) {
  const bool nan = v != v;
  v = v < -1.0f ? -1.0f : v;
  v = v > 1.0f ? 1.0f : v;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(nan ? 0.0f : v * 32767.0f));
}

}  // namespace

std::vector<float> i16_to_f32(std::span<const std::int16_t> samples) {
  std::vector<float> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32767.0f;
  return out;
}

std::vector<float> mix_to_mono(std::span<const float> x, unsigned channels) {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t whole = x.size() / c;
  const std::size_t rest = x.size() % c;
  std::vector<float> mono(whole + (rest ? 1 : 0));
  const float divisor = static_cast<float>(c);
  if (c == 1) {
    std::copy(x.begin(), x.end(), mono.begin());  // x / 1 is x
  } else if (c == 2) {
    for (std::size_t i = 0; i < whole; ++i) mono[i] = (x[2 * i] + x[2 * i + 1]) / 2.0f;
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      const float* g = &x[i * c];
      float sum = g[0];
      for (std::size_t j = 1; j < c; ++j) sum += g[j];
      mono[i] = sum / divisor;
    }
  }
  if (rest) {
    const float* g = &x[whole * c];
    float sum = g[0];
    for (std::size_t j = 1; j < rest; ++j) sum += g[j];
    mono[whole] = sum / divisor;
  }
  return mono;
}

AudioChunk resample_to_16k(Resampler& r, std::span<const float> mono) {
  // A device rate of 0 would never advance the position: nothing to take, nothing to keep.
  if (!(r.step > 0.0)) return {};
  r.pending.insert(r.pending.end(), mono.begin(), mono.end());
  const std::size_t size = r.pending.size();
  const double length = static_cast<double>(size);
  const double step = r.step;
  double pos = r.pos;

  AudioChunk out;
  const auto whole_step = static_cast<std::int64_t>(step);
  if (whole_step >= 1 && static_cast<double>(whole_step) == step &&
      static_cast<double>(static_cast<std::int64_t>(pos)) == pos) {
    // A whole-number step (16, 32, 48, 96 kHz ...) from a whole position: every position is a
    // whole number, exactly pos + k × step, and frac is 0. The same arithmetic as below, without
    // the chain of additions and the conversions.
    const auto first = static_cast<std::int64_t>(pos);
    const std::int64_t room = static_cast<std::int64_t>(size) - 1 - first;  // positions p need p + 1 < size
    const std::int64_t count = room > 0 ? (room + whole_step - 1) / whole_step : 0;
    out.resize(static_cast<std::size_t>(count));
    const float* p = r.pending.data();
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t i = first + k * whole_step;
      out[static_cast<std::size_t>(k)] = to_i16(1.0f * p[i] + 0.0f * p[i + 1]);
    }
    pos += static_cast<double>(count * whole_step);
  } else if (length > pos + 1.0) {
    // Room for every position that fits, with one to spare for rounding.
    out.resize(static_cast<std::size_t>((length - 1.0 - pos) / step) + 2);
    const float* p = r.pending.data();
    std::size_t n = 0;
    while (length > pos + 1.0 && n < out.size()) {
      const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(pos));  // pos >= 0
      const float frac = static_cast<float>(pos - static_cast<double>(i));
      out[n++] = to_i16((1.0f - frac) * p[i] + frac * p[i + 1]);
      pos += step;
    }
    out.resize(n);
  }

  // Keep one sample before the read position. Above 48 kHz the position can lie more than one
  // sample past the end: then everything goes and the position stays relative to where the
  // next buffer's first sample will be.
  const auto k = static_cast<std::size_t>(static_cast<std::int64_t>(pos));
  if (k >= 2) {
    const std::size_t drop = std::min(k - 1, size);
    r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(drop));
    pos -= static_cast<double>(drop);
  }
  r.pos = pos;
  return out;
}

}  // namespace vekora::dictation
