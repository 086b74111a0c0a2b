// The cost of conditioning one 10 ms capture buffer (voice level, mono mix, resampling; the
// send replaced by a sink) against a plain copy of the same buffer. The `x_copy` counter is
// the ratio; the target is at most 10 for 48 kHz stereo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dictation/audio/conditioning.hpp"
#include "dictation/audio/voice_level.hpp"

namespace vekora::dictation {
namespace {

struct Device {
  std::uint32_t rate;
  unsigned channels;
};

// 10 ms of speech-like sound: a tone with noise on every channel.
std::vector<float> buffer_10ms(Device d) {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  const std::size_t frames = d.rate / 100;
  std::vector<float> b(frames * d.channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const float tone = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 220.0 * f / d.rate));
    for (unsigned c = 0; c < d.channels; ++c) b[f * d.channels + c] = tone + noise(rng);
  }
  return b;
}

// What a copy of the buffer costs: the callback's buffer into a new array.
double copy_ns(const std::vector<float>& buffer) {
  constexpr int kRounds = 20, kCopies = 20000;
  double best = 1e18;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCopies; ++i) {
      std::vector<float> copy(buffer.begin(), buffer.end());
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    }
    best = std::min(
        best,
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCopies);
  }
  return best;
}

void condition(benchmark::State& state, Device d) {
  const std::vector<float> buffer = buffer_10ms(d);
  Resampler resampler = Resampler::for_rate(d.rate);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    update_voice_level(buffer, d.rate, d.channels);
    const std::vector<float> mono = mix_to_mono(buffer, d.channels);
    AudioChunk chunk = resample_to_16k(resampler, mono);
    benchmark::DoNotOptimize(chunk.data());
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  const double copy = copy_ns(buffer);
  state.counters["copy_ns"] = copy;
  state.counters["x_copy"] = ns / copy;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

void copy(benchmark::State& state, Device d) {
  const std::vector<float> buffer = buffer_10ms(d);
  for (auto _ : state) {
    std::vector<float> c(buffer.begin(), buffer.end());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(buffer.size()));
}

// The parts one by one, to see where the time goes.
void voice_level(benchmark::State& state, Device d) {
  const std::vector<float> buffer = buffer_10ms(d);
  for (auto _ : state) update_voice_level(buffer, d.rate, d.channels);
}

void mono_mix(benchmark::State& state, Device d) {
  const std::vector<float> buffer = buffer_10ms(d);
  for (auto _ : state) {
    std::vector<float> mono = mix_to_mono(buffer, d.channels);
    benchmark::DoNotOptimize(mono.data());
  }
}

void resample(benchmark::State& state, Device d) {
  const std::vector<float> mono = mix_to_mono(buffer_10ms(d), d.channels);
  Resampler resampler = Resampler::for_rate(d.rate);
  for (auto _ : state) {
    AudioChunk chunk = resample_to_16k(resampler, mono);
    benchmark::DoNotOptimize(chunk.data());
  }
}

constexpr Device k48Stereo{48000, 2}, k44Stereo{44100, 2}, k16Mono{16000, 1};

BENCHMARK_CAPTURE(condition, 48k_stereo, k48Stereo);
BENCHMARK_CAPTURE(condition, 44k1_stereo, k44Stereo);
BENCHMARK_CAPTURE(condition, 16k_mono, k16Mono);
BENCHMARK_CAPTURE(copy, 48k_stereo, k48Stereo);
BENCHMARK_CAPTURE(copy, 44k1_stereo, k44Stereo);
BENCHMARK_CAPTURE(copy, 16k_mono, k16Mono);
BENCHMARK_CAPTURE(voice_level, 48k_stereo, k48Stereo);
BENCHMARK_CAPTURE(mono_mix, 48k_stereo, k48Stereo);
BENCHMARK_CAPTURE(resample, 48k_stereo, k48Stereo);

}  // namespace
}  // namespace vekora::dictation
