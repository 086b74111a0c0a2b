/*
 * Checks update_voice_level, which reads one buffer of float samples and updates the shared
 * dictation state. MIC_PEAK gets the largest finite magnitude and NOISE_FLOOR adapts toward the
 * buffer's rms. VOICED_MS counts speech milliseconds, and LAST_VOICE_MS is stamped once that count
 * reaches 40. Each test writes the fields it needs, calls the function with a sample rate and
 * channel count, and reads the fields back through dictation_state().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/clock.hpp"
#include "dictation/audio/voice_level.hpp"
#include "dictation/shared_state.hpp"

namespace vekora::dictation {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The process-wide statics as a fresh program has them.
class VoiceLevel : public testing::Test {
 protected:
  // Without this reset, a MIC_PEAK, floor or count left by one test would shift the expected
  // values of the next.
  void SetUp() override { reset_dictation_state(); }
};

// 10 ms at 16 kHz mono of a constant level (whose rms is that level).
std::vector<float> level_10ms(float level) { return std::vector<float>(160, level); }

TEST_F(VoiceLevel, EmptyBufferOnlyClearsThePeak) {
  dictation_state().MIC_PEAK = 0.7f;
  dictation_state().NOISE_FLOOR = 0.01f;
  dictation_state().VOICED_MS = 25;
  // An empty span has no rms, so only the peak is written, as zero, and the floor, speech count
  // and voice time keep their earlier values.
  update_voice_level({}, 16000, 1);
  EXPECT_EQ(dictation_state().MIC_PEAK.load(), 0.0f);
  EXPECT_EQ(dictation_state().NOISE_FLOOR.load(), 0.01f);
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 25u);
  EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u);
}

TEST_F(VoiceLevel, PeakIsTheLargestMagnitudeIgnoringNaN) {
  struct Case {
    std::vector<float> in;
    float peak;
  };
  // The cases share state, but each call overwrites MIC_PEAK, so every expectation depends only on
  // its own buffer; an all-NaN buffer and signed zeros both give 0.
  const Case cases[] = {
      {{0.1f, -0.7f, 0.3f}, 0.7f},
      {{kNaN, 0.2f, -0.1f}, 0.2f},
      {{0.2f, kNaN}, 0.2f},
      {{kNaN}, 0.0f},
      {{0.0f, -0.0f}, 0.0f},
      // Longer than the vector lanes, the largest one in the tail.
      {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.9f}, 0.9f},
  };
  for (const auto& c : cases) {
    update_voice_level(c.in, 16000, 1);
    EXPECT_EQ(dictation_state().MIC_PEAK.load(), c.peak);
  }
}

TEST_F(VoiceLevel, FirstBufferEverSetsTheFloorAndCountsAsSpeechOnlyFromTheTopThreshold) {
  // A one-sample buffer's rms is its magnitude exactly; the floor is 0, so the threshold is
  // clamp(8 × rms, 0.0056, 0.08) and only rms >= 0.08 is speech (0.08 itself included).
  struct Case {
    float level;
    bool speech;
  };
  // Traces: 0.0 gives a threshold clamped up to 0.0056 and stays under it; 0.01 gives 8 × 0.01 =
  // 0.08 and is under it; 0.0799 gives 0.639, clamped to 0.08, still just under; 0.08 meets 0.08
  // exactly; −0.5 has rms 0.5. At 1000 Hz the single sample is 1 ms, so speech sets VOICED_MS to
  // 1.
  for (const auto [level, speech] :
       {Case{0.0f, false}, Case{0.01f, false}, Case{0.0799f, false}, Case{0.08f, true}, Case{-0.5f, true}}) {
    // Zeroing the floor before each case makes every case a first buffer, so the expected floor is
    // the rms itself.
    dictation_state().NOISE_FLOOR = 0.0f;
    dictation_state().VOICED_MS = 0;
    const float buffer[] = {level};
    update_voice_level(buffer, 1000, 1);
    EXPECT_EQ(dictation_state().NOISE_FLOOR.load(), std::fabs(level)) << level;
    EXPECT_EQ(dictation_state().VOICED_MS.load(), speech ? 1u : 0u) << level;
  }
}

TEST_F(VoiceLevel, FloorFallsFastAndRisesSlowly) {
  dictation_state().NOISE_FLOOR = 0.01f;
  const float quiet[] = {0.002f};
  update_voice_level(quiet, 16000, 1);
  // A quieter buffer pulls the floor down by a quarter of the gap: 0.01 + (−0.008 × 0.25) = 0.008.
  EXPECT_EQ(dictation_state().NOISE_FLOOR.load(), 0.01f + (0.002f - 0.01f) * 0.25f);

  dictation_state().NOISE_FLOOR = 0.01f;
  const float loud[] = {0.02f};
  update_voice_level(loud, 16000, 1);
  // A louder buffer lifts it by only 0.2 % of the gap: 0.01 + 0.01 × 0.002 = 0.01002, so a loud
  // burst barely moves the floor.
  EXPECT_EQ(dictation_state().NOISE_FLOOR.load(), 0.01f + (0.02f - 0.01f) * 0.002f);

  // Threshold: 8 × floor above the minimum; a level just under it resets the count.
  dictation_state().NOISE_FLOOR = 0.005f;
  dictation_state().VOICED_MS = 30;
  const float under[] = {0.0399f};
  update_voice_level(under, 16000, 1);
  // 8 × 0.005 is about 0.04 and 0.0399 stays under it, so the buffer is not speech and the count
  // of 30 drops to 0 instead of growing.
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 0u);
}

TEST_F(VoiceLevel, SpeechTimeCountsAfterFortyMillisecondsAndAQuietBufferResetsIt) {
  const auto loud = level_10ms(0.5f);
  const std::uint64_t before = wall_clock_ms();
  // Each 160-sample buffer adds 10 ms. Below 40 ms LAST_VOICE_MS stays 0, so short bursts never
  // stamp the voice time.
  for (const std::uint32_t expected : {10u, 20u, 30u}) {
    update_voice_level(loud, 16000, 1);
    EXPECT_EQ(dictation_state().VOICED_MS.load(), expected);
    EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u);
  }
  update_voice_level(loud, 16000, 1);
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 40u);
  // The fourth buffer reaches 40 ms and stamps the wall clock, bracketed by readings taken before
  // and after.
  EXPECT_GE(dictation_state().LAST_VOICE_MS.load(), before);
  EXPECT_LE(dictation_state().LAST_VOICE_MS.load(), wall_clock_ms());

  // Cleared by hand so the checks below can tell whether a new stamp happened.
  dictation_state().LAST_VOICE_MS = 0;
  update_voice_level(level_10ms(0.0f), 16000, 1);
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 0u);
  // After the quiet buffer reset the count, one loud buffer only reaches 10 ms, too short to stamp
  // again.
  update_voice_level(loud, 16000, 1);
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 10u);
  EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u);
}

TEST_F(VoiceLevel, SpeechBufferLengthInWholeMillisecondsRoundedUp) {
  struct Case {
    std::uint32_t rate;
    unsigned channels;
    std::size_t samples;
    std::uint32_t ms;
  };
  // ms = ceil(frames × 1000 / rate), with frames = samples / channels rounded down. For example,
  // 961 samples over 2 channels are 480 frames, giving 10 ms. 100 frames at 44100 Hz are 2.27 ms,
  // giving 3. 3 frames at 1 Hz give 3000 ms.
  const Case cases[] = {
      {48000, 2, 960, 10},                      // frames, not samples
      {48000, 2, 961, 10},                      // a partial frame doesn't count
      {44100, 2, 882, 10}, {44100, 1, 100, 3},  // 2.27 ms
      {16000, 1, 8, 1},                         // 0.5 ms counts as 1
      {16000, 0, 160, 10},                      // no channels: counted as one
      {0, 1, 3, 3000},                          // no rate: counted as 1 Hz
  };
  for (const auto& c : cases) {
    dictation_state().VOICED_MS = 0;
    dictation_state().NOISE_FLOOR = 0.0f;
    // A level of 0.5 over a zero floor is speech in every case, so VOICED_MS holds exactly this
    // buffer's length.
    update_voice_level(std::vector<float>(c.samples, 0.5f), c.rate, c.channels);
    EXPECT_EQ(dictation_state().VOICED_MS.load(), c.ms) << c.rate << " Hz, " << c.channels << " ch, " << c.samples;
  }
}

TEST_F(VoiceLevel, OverflowingCountWrapsButStillCountsAsLongSpeech) {
  dictation_state().VOICED_MS = std::numeric_limits<std::uint32_t>::max() - 5;
  update_voice_level(level_10ms(0.5f), 16000, 1);
  // max − 5 plus 10 ms wraps modulo 2^32 to 4. LAST_VOICE_MS is still stamped even though 4 is
  // under 40.
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 4u);
  EXPECT_NE(dictation_state().LAST_VOICE_MS.load(), 0u);
}

TEST_F(VoiceLevel, ABrokenBufferCountsAsSilenceAndLeavesTheFloorAlone) {
  dictation_state().NOISE_FLOOR = 0.01f;
  dictation_state().VOICED_MS = 30;
  // One non-finite sample spoils the rms, so the whole buffer counts as silence: the 30 ms count
  // resets, nothing is stamped and the floor is not fed.
  for (const float broken : {kNaN, std::numeric_limits<float>::infinity()}) {
    const float buffer[] = {0.5f, broken, 0.5f};
    update_voice_level(buffer, 16000, 1);
    EXPECT_EQ(dictation_state().NOISE_FLOOR.load(), 0.01f);
    EXPECT_EQ(dictation_state().VOICED_MS.load(), 0u);
    EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u);
  }
  // The next good buffer adapts as usual.
  update_voice_level(level_10ms(0.005f), 16000, 1);
  // 0.01 + (0.005 − 0.01) × 0.25 = 0.00875; FLOAT_EQ allows for the rms of 160 samples not being
  // exactly 0.005.
  EXPECT_FLOAT_EQ(dictation_state().NOISE_FLOOR.load(), 0.01f + (0.005f - 0.01f) * 0.25f);
}

}  // namespace
}  // namespace vekora::dictation
