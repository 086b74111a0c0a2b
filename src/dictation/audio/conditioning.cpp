#include "dictation/audio/conditioning.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vekora::dictation {

namespace {

// clamp(v, -1, 1) × 32767, truncated toward zero; NaN gives 0.
std::int16_t to_i16(float v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(v);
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
  r.pending.insert(r.pending.end(), mono.begin(), mono.end());
  const std::size_t size = r.pending.size();
  const double length = static_cast<double>(size);

  AudioChunk out;
  if (length > r.pos + 1.0) out.reserve(static_cast<std::size_t>((length - 1.0 - r.pos) / r.step) + 1);
  const float* p = r.pending.data();
  double pos = r.pos;
  while (length > pos + 1.0) {
    const std::size_t i = pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
    const float frac = static_cast<float>(pos - static_cast<double>(i));
    out.push_back(to_i16((1.0f - frac) * p[i] + frac * p[i + 1]));
    pos += r.step;
  }

  // Keep one sample before the read position. Above 48 kHz the position can lie more than one
  // sample past the end: then everything goes and the position stays relative to where the
  // next buffer's first sample will be.
  const std::size_t k = pos > 0.0 ? static_cast<std::size_t>(pos) : 0;
  if (k >= 2) {
    const std::size_t drop = std::min(k - 1, size);
    r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(drop));
    pos -= static_cast<double>(drop);
  }
  r.pos = pos;
  return out;
}

}  // namespace vekora::dictation
