#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dictation/audio/conditioning.hpp"

namespace vekora::dictation {
namespace {

// Distinct values a resampled sample can be traced back to: input sample j is j / 8192
// (wrapping), so every output names the input position it was taken from.
std::vector<float> ramp(std::size_t n, std::size_t start = 0) {
  std::vector<float> v(n);
  for (std::size_t j = 0; j < n; ++j) v[j] = static_cast<float>((start + j) % 8192) / 8192.0f;
  return v;
}

std::int16_t sample_of(float v) { return static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f); }

struct BufferRun {
  std::uint32_t rate;
  std::size_t frames;        // mono samples per buffer
  std::size_t first, later;  // outputs of the first buffer and of every later one
};

class OutputsPerBuffer : public testing::TestWithParam<BufferRun> {};

TEST_P(OutputsPerBuffer, CountsCarryOverFromBufferToBuffer) {
  const auto [rate, frames, first, later] = GetParam();
  Resampler r = Resampler::for_rate(rate);
  for (std::size_t b = 0; b < 200; ++b) {
    const AudioChunk out = resample_to_16k(r, ramp(frames, b * frames));
    ASSERT_EQ(out.size(), b == 0 ? first : later) << "buffer " << b;
    ASSERT_LT(r.pos, 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, OutputsPerBuffer,
                         testing::Values(BufferRun{48000, 480, 160, 160}, BufferRun{44100, 441, 160, 160},
                                         BufferRun{16000, 160, 159, 160}, BufferRun{32000, 320, 160, 160}));

// At whole-number steps every output is exactly an input sample: the one at 0, step, 2 step, ...
// of the whole capture, however the input is cut into buffers (also into pieces shorter than a
// step, where the read position lies beyond everything buffered).
class WholeSteps : public testing::TestWithParam<std::uint32_t> {};

TEST_P(WholeSteps, OutputsAreTheInputAtEveryStepWhateverTheBuffers) {
  const std::uint32_t rate = GetParam();
  const std::size_t step = rate / 16000;
  const std::size_t total = rate;  // one second
  const std::vector<float> input = ramp(total);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> size(0, 2 * rate / 100);
  Resampler r = Resampler::for_rate(rate);
  AudioChunk got;
  for (std::size_t at = 0; at < total;) {
    // Mostly 0..20 ms, sometimes a few samples.
    const std::size_t n = std::min(total - at, rng() % 4 == 0 ? rng() % 5 : size(rng));
    const AudioChunk out = resample_to_16k(r, std::span(input).subspan(at, n));
    got.insert(got.end(), out.begin(), out.end());
    at += n;
  }
  // Every position p with p + 1 inside the input has been produced, nothing more.
  const std::size_t expected = (total - 2) / step + 1;
  ASSERT_EQ(got.size(), expected);
  for (std::size_t k = 0; k < got.size(); ++k)
    ASSERT_EQ(got[k], sample_of(input[k * step])) << "output " << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, WholeSteps, testing::Values(16000u, 48000u, 96000u, 192000u));

TEST(Resample, FortyFourPointOneKilohertzInterpolatesAcrossBuffers) {
  // A straight line stays a straight line under linear interpolation, so each output is the
  // line's value at its position k × 2.75625 of the whole capture, also right after each
  // buffer boundary (truncation takes up to one step of the 16-bit scale, 32-bit float
  // arithmetic a hundredth of one).
  const auto line = [](double pos) { return static_cast<float>(pos * 2e-5); };
  Resampler r = Resampler::for_rate(44100);
  std::size_t k = 0;
  for (std::size_t b = 0; b < 100; ++b) {
    std::vector<float> buffer(441);
    for (std::size_t j = 0; j < buffer.size(); ++j) buffer[j] = line(static_cast<double>(b * 441 + j));
    for (const std::int16_t s : resample_to_16k(r, buffer)) {
      const double expected = line(static_cast<double>(k) * 44100.0 / 16000.0) * 32767.0;
      ASSERT_NEAR(s, expected, 1.01) << "output " << k;
      ++k;
    }
  }
  EXPECT_EQ(k, 16000u);
}

TEST(Resample, FirstOutputIsTheFirstSampleAndEmptyInputGivesNothing) {
  for (const std::uint32_t rate : {16000u, 44100u, 48000u, 96000u}) {
    Resampler r = Resampler::for_rate(rate);
    EXPECT_TRUE(resample_to_16k(r, {}).empty());
    std::vector<float> buffer(rate / 100, 0.0f);
    buffer[0] = 0.25f;
    const AudioChunk out = resample_to_16k(r, buffer);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], 8191) << rate;
    const double pos = r.pos;
    const std::size_t pending = r.pending.size();
    EXPECT_TRUE(resample_to_16k(r, {}).empty());
    EXPECT_EQ(r.pos, pos);
    EXPECT_EQ(r.pending.size(), pending);
  }
}

TEST(Resample, UpsamplingAndANoRateDevice) {
  // 8 kHz: two outputs per input sample, halfway points interpolated.
  Resampler r = Resampler::for_rate(8000);
  const float buffer[] = {0.0f, 0.5f, 1.0f};
  EXPECT_EQ(resample_to_16k(r, buffer), (AudioChunk{0, 8191, 16383, 24575}));
  // A rate of 0 gives nothing and keeps nothing (instead of never advancing).
  Resampler none = Resampler::for_rate(0);
  EXPECT_TRUE(resample_to_16k(none, buffer).empty());
  EXPECT_TRUE(none.pending.empty());
}

TEST(Resample, SamplesAreLimitedAndTruncatedTowardZero) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto [in, out] : {Case{1.5f, 32767}, Case{-1.5f, -32767}, Case{0.5f, 16383}, Case{-0.5f, -16383},
                               Case{1.0f, 32767}, Case{-1.0f, -32767}, Case{0.00002f, 0}, Case{-0.00002f, 0},
                               Case{nan, 0}, Case{inf, 32767}, Case{-inf, -32767}}) {
    Resampler r = Resampler::for_rate(16000);
    const float buffer[] = {in, 0.0f};  // frac 0 at the first position
    const AudioChunk chunk = resample_to_16k(r, buffer);
    ASSERT_EQ(chunk.size(), 1u);
    EXPECT_EQ(chunk[0], out) << in;
  }
}

TEST(MonoMix, GroupsOfChannelsAveragedAndTheShortLastGroupByTheFullCount) {
  struct Case {
    unsigned channels;
    std::vector<float> in;
    std::vector<float> out;
  };
  const Case cases[] = {
      {1, {0.1f, -0.7f}, {0.1f, -0.7f}},
      {0, {0.1f, -0.7f}, {0.1f, -0.7f}},
      {2, {0.2f, 0.4f, 1.0f, -1.0f}, {(0.2f + 0.4f) / 2.0f, 0.0f}},
      {2, {0.2f, 0.4f, 0.6f}, {(0.2f + 0.4f) / 2.0f, 0.6f / 2.0f}},
      {3, {0.1f, 0.2f, 0.4f, 0.9f, 0.3f}, {(0.1f + 0.2f + 0.4f) / 3.0f, (0.9f + 0.3f) / 3.0f}},
      {4, {}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<float> mono = mix_to_mono(c.in, c.channels);
    ASSERT_EQ(mono.size(), c.out.size()) << c.channels;
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_EQ(mono[i], c.out[i]) << c.channels << " #" << i;
  }
}

TEST(SampleConversion, SixteenBitDividedBy32767) {
  const std::int16_t in[] = {32767, -32768, 0, 16384, -1};
  const std::vector<float> out = i16_to_f32(in);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_LT(out[1], -1.0f);
  EXPECT_EQ(out[1], -32768.0f / 32767.0f);
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 16384.0f / 32767.0f);
  EXPECT_EQ(out[4], -1.0f / 32767.0f);
}

}  // namespace
}  // namespace vekora::dictation
