/*
 * Tests start_capture against a scripted FakeAudioHost. Each case sets the host's default input
 * device and any failures, opens a bounded AudioChunk channel, and hands its sender to
 * start_capture. The host's capture handle then pushes sample buffers, errors, silence or tone,
 * and wait_delivered lets the test wait for them before draining the receiver. The checks cover
 * the error messages and sender release on failure, mono mixing and 16 kHz conversion of chunks,
 * and the first-buffer log line. They also cover the shared voice statistics, stream error
 * reporting, and release while the capture is blocked on a full channel.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dictation/audio/capture.hpp"
#include "dictation/audio/voice_level.hpp"
#include "dictation/shared_state.hpp"
#include "support/fake_audio_host.hpp"
#include "support/temp_home.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using platform::SampleFormat;
using test::FakeAudioHost;
using test::input_config;

// Takes every chunk already queued without blocking and stops at the first try_recv with no item,
// whether the channel is empty or closed.
std::vector<AudioChunk> drain(rt::BoundedReceiver<AudioChunk>& rx) {
  std::vector<AudioChunk> got;
  for (auto r = rx.try_recv(); r.has_item(); r = rx.try_recv()) got.push_back(std::move(r).take());
  return got;
}

std::string app_log(const test::TempHome& home) {
  return home.app_log();
}

TEST(StartCapture, EachFailureHasItsMessageAndReleasesTheSender) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioHost&)> setup;
    std::optional<platform::InputConfig> device;
    // Compared as a whole error, so both the outer message and its nested cause must match.
    Error expected;
  };
  const auto f32 = input_config(2, 48000, SampleFormat::F32);
  const Case cases[] = {
      {"no device", nullptr, std::nullopt, Error("no default input device")},
      {"config", [](FakeAudioHost& h) { h.fail_default_config(Error("No such entity")); }, f32,
       Error("failed to get default input config", Error("No such entity"))},
      {"i32", nullptr, input_config(2, 48000, SampleFormat::I32), Error("unsupported sample format: i32")},
      {"u8", nullptr, input_config(1, 8000, SampleFormat::U8), Error("unsupported sample format: u8")},
      {"f64", nullptr, input_config(2, 48000, SampleFormat::F64), Error("unsupported sample format: f64")},
      {"s24le", nullptr, input_config(2, 48000, SampleFormat::Other, "s24le"),
       Error("unsupported sample format: s24le")},
      {"build", [](FakeAudioHost& h) { h.fail_build(Error("Invalid argument")); }, f32,
       Error("Invalid argument")},
      {"play", [](FakeAudioHost& h) { h.fail_play(Error("Connection terminated")); }, f32,
       Error("failed to start stream", Error("Connection terminated"))},
  };
  for (const auto& c : cases) {
    FakeAudioHost host(c.device);
    if (c.setup) c.setup(host);
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    auto stream = start_capture(std::move(tx), host);
    ASSERT_FALSE(stream) << c.name;
    EXPECT_EQ(stream.error(), c.expected) << c.name << ": " << stream.error().full_text();
    // On every failure the sender must be dropped, so the receiver sees the channel closed rather
    // than merely empty.
    EXPECT_TRUE(rx.try_recv().is_closed()) << c.name;
    // The no-device case never creates a capture, so the release check only runs when one exists.
    if (auto capture = host.capture()) {
      EXPECT_TRUE(capture->released()) << c.name;
    }
  }
}

TEST(StartCapture, BuildsAtTheDeviceConfigurationAndSendsTheConditionedChunks) {
  test::TempHome home;
  FakeAudioHost host(input_config(2, 48000, SampleFormat::F32));
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), host);
  ASSERT_TRUE(stream) << stream.error().full_text();
  auto capture = host.capture();
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->f32_stream());
  EXPECT_EQ(capture->config().channels, 2);
  EXPECT_EQ(capture->config().sample_rate, 48000u);
  EXPECT_TRUE(capture->playing());

  // Left and right differ; the chunk carries their mean at every third frame.
  std::vector<float> buffer(960);
  // 480 stereo frames at 48 kHz are 10 ms; left rises by 0.001 per frame while right stays at 0.1.
  for (std::size_t f = 0; f < 480; ++f) {
    buffer[2 * f] = static_cast<float>(f) / 1000.0f;
    buffer[2 * f + 1] = 0.1f;
  }
  capture->push(buffer);
  capture->push(std::vector<float>{});  // an empty buffer sends nothing
  capture->push(std::vector<float>(960, 0.0f));
  ASSERT_TRUE(capture->wait_delivered());
  const auto chunks = drain(rx);
  // The empty push produced no chunk, so the two 960-sample pushes give exactly two chunks.
  ASSERT_EQ(chunks.size(), 2u);
  // 480 frames at 48 kHz become 160 outputs at 16 kHz, one for every three input frames.
  ASSERT_EQ(chunks[0].size(), 160u);
  for (std::size_t k = 0; k < 160; ++k) {
    // Output k comes from frame 3k; for k = 10, left is 0.030 and right is 0.1, their mean 0.065
    // times 32767 is 2129.9, truncated to 2129.
    const float mono = (static_cast<float>(3 * k) / 1000.0f + 0.1f) / 2.0f;
    ASSERT_EQ(chunks[0][k], static_cast<std::int16_t>(mono * 32767.0f)) << k;
  }
  EXPECT_EQ(chunks[1].size(), 160u);

  // Only the first buffer is logged.
  const std::string log = app_log(home);
  EXPECT_NE(log.find("] 마이크 버퍼: 480프레임 @ 48000Hz·2ch (≈10.0ms)\n"), std::string::npos) << log;
  // Searching again from just past the first match finds nothing, so the line was written once.
  EXPECT_EQ(log.find("마이크 버퍼", log.find("마이크 버퍼") + 1), std::string::npos) << log;

  // Released: the capture thread is joined and the channel closes once it is read.
  capture->push(std::vector<float>(960, 0.0f));
  ASSERT_TRUE(capture->wait_delivered());
  // Resetting the stream releases the capture; the chunk pushed just before is still readable, and
  // after it the channel reports closed.
  stream->reset();
  EXPECT_TRUE(capture->released());
  EXPECT_EQ(drain(rx).size(), 1u);
  EXPECT_TRUE(rx.try_recv().is_closed());
}

TEST(StartCapture, FirstBufferLineGivesFramesRateChannelsAndDuration) {
  struct Case {
    platform::InputConfig device;
    std::size_t samples;
    const char* line;
  };
  const Case cases[] = {
      {input_config(2, 44100, SampleFormat::F32), 883, "마이크 버퍼: 441프레임 @ 44100Hz·2ch (≈10.0ms)"},
      {input_config(1, 44100, SampleFormat::I16), 1024, "마이크 버퍼: 1024프레임 @ 44100Hz·1ch (≈23.2ms)"},
      {input_config(6, 48000, SampleFormat::F32), 6 * 1000,
       "마이크 버퍼: 1000프레임 @ 48000Hz·6ch (≈20.8ms)"},
  };
  // Frames are samples divided by channels, rounded down: 883 stereo samples give 441 frames,
  // which last 10.0 ms at 44100 Hz, and 1024 mono frames last 23.2 ms.
  for (const auto& c : cases) {
    // A fresh home for each case, so each log holds only that case's line.
    test::TempHome home;
    FakeAudioHost host(c.device);
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    auto stream = start_capture(std::move(tx), host);
    ASSERT_TRUE(stream);
    // The host chooses a float or 16-bit stream from the device format, and the pushed buffer has
    // to match it.
    if (host.capture()->f32_stream()) {
      host.capture()->push(std::vector<float>(c.samples, 0.0f));
    } else {
      host.capture()->push(std::vector<std::int16_t>(c.samples, 0));
    }
    ASSERT_TRUE(host.capture()->wait_delivered());
    EXPECT_NE(app_log(home).find(std::string("] ") + c.line + "\n"), std::string::npos) << app_log(home);
  }
}

TEST(StartCapture, SixteenBitSamplesAreScaledBy32767) {
  FakeAudioHost host(input_config(1, 16000, SampleFormat::I16));
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), host);
  ASSERT_TRUE(stream);
  ASSERT_FALSE(host.capture()->f32_stream());
  // Six input samples yield five outputs; -32768 scales to just below -1.0 and is limited back to
  // -32767.
  host.capture()->push(std::vector<std::int16_t>{32767, -32768, 0, 16384, -1, 0});
  ASSERT_TRUE(host.capture()->wait_delivered());
  const auto chunks = drain(rx);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], (AudioChunk{32767, -32767, 0, 16384, -1}));
}

TEST(StartCapture, SpeechBuffersMoveTheVoiceStatics) {
  // The voice statistics are shared, so they are reset before this test to keep values from
  // earlier tests out of it.
  reset_dictation_state();
  FakeAudioHost host(input_config(2, 44100, SampleFormat::I16));
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), host);
  ASSERT_TRUE(stream);
  host.capture()->push_silence(100);
  ASSERT_TRUE(host.capture()->wait_delivered());
  EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u);
  // Five 10 ms tone buffers add 50 ms of voiced time, set the last-voice time and raise the peak
  // to about 0.5; the silence before them changed none of these.
  for (int i = 0; i < 5; ++i) host.capture()->push_tone(10);
  ASSERT_TRUE(host.capture()->wait_delivered());
  EXPECT_NE(dictation_state().LAST_VOICE_MS.load(), 0u);
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 50u);
  EXPECT_NEAR(dictation_state().MIC_PEAK.load(), 0.5f, 0.01f);
}

TEST(StartCapture, StreamErrorsGoToStandardErrorAndTheCaptureGoesOn) {
  FakeAudioHost host(input_config(1, 16000, SampleFormat::F32));
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), host);
  ASSERT_TRUE(stream);
  // Stream errors are printed and do not end the capture, so a later buffer still arrives as a
  // chunk.
  testing::internal::CaptureStderr();
  host.capture()->push_error(Error("Connection terminated"));
  ASSERT_TRUE(host.capture()->wait_delivered());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio stream error: Connection terminated\n");
  host.capture()->push_silence(10);
  ASSERT_TRUE(host.capture()->wait_delivered());
  EXPECT_EQ(drain(rx).size(), 1u);
}

// A capture blocked in its send on a full channel: releasing the stream returns once the
// receiver takes a chunk, or once the receiver is gone.
TEST(StartCapture, ReleaseWhileBlockedOnAFullChannelReturnsWhenTheReceiverMoves) {
  for (const bool drop_receiver : {false, true}) {
    FakeAudioHost host(input_config(1, 16000, SampleFormat::F32));
    // Capacity 2 lets two chunks queue, so the third push blocks in its send and the fourth is
    // never taken.
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(2);
    auto stream = start_capture(std::move(tx), host);
    ASSERT_TRUE(stream);
    auto capture = host.capture();
    for (int i = 0; i < 4; ++i) capture->push_silence(10);
    while (rx.len() < 2) std::this_thread::sleep_for(1ms);
    // The extra wait gives the third buffer time to reach its blocked send before delivered() is
    // read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(capture->delivered(), 2u);  // the third buffer waits in its send

    auto released = test::release_in_background(*stream);
    // Release must still be waiting while the capture's send is blocked.
    EXPECT_EQ(released.wait_for(100ms), std::future_status::timeout);
    if (drop_receiver) {
      rx.release();
    } else {
      // Taking one chunk frees a slot, so the blocked third send completes and the release can
      // finish.
      ASSERT_TRUE(rx.try_recv().has_item());
    }
    ASSERT_EQ(released.wait_for(10s), std::future_status::ready) << "drop receiver: " << drop_receiver;
    EXPECT_TRUE(capture->released());
    // The fourth buffer was never delivered.
    EXPECT_EQ(capture->delivered(), 3u);
    if (!drop_receiver) {
      // Two remain: the one not taken earlier and the third chunk whose send completed.
      EXPECT_EQ(drain(rx).size(), 2u);
      EXPECT_TRUE(rx.try_recv().is_closed());
    }
  }
}

}  // namespace
}  // namespace vekora::dictation
