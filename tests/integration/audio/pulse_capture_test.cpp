// The microphone of a dictation on a real PulseAudio server: null-sink monitors at the
// common device configurations, fed with known sound.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "core/clock.hpp"
#include "dictation/audio/capture.hpp"
#include "dictation/audio/voice_level.hpp"
#include "dictation/shared_state.hpp"
#include "integration/audio/pulse_server.hpp"
#include "platform/audio/linux/pulse_host.hpp"
#include "support/fake_audio_host.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;

class PulseCapture : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::PulseServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { reset_dictation_state(); }

  // A null sink of this spec, unique to the test, as the default source.
  std::string default_sink(std::uint32_t rate, unsigned channels, const std::string& format) {
    const std::string name = "mic" + std::to_string(++sinks_);
    server_->add_default_sink(name, rate, channels, format);
    return name;
  }

  static test::PulseServer* server_;
  static int sinks_;
  std::unique_ptr<platform::AudioHost> host_ = platform::pulse_audio_host(server_->address());
};

test::PulseServer* PulseCapture::server_ = nullptr;
int PulseCapture::sinks_ = 0;

std::vector<std::int16_t> drain(rt::BoundedReceiver<AudioChunk>& rx) {
  std::vector<std::int16_t> samples;
  for (auto r = rx.try_recv(); r.has_item(); r = rx.try_recv()) {
    const AudioChunk chunk = std::move(r).take();
    EXPECT_FALSE(chunk.empty());
    samples.insert(samples.end(), chunk.begin(), chunk.end());
  }
  return samples;
}

// An idle null sink renders well ahead of time, so its monitor's first buffer can take a
// second or two to come; from then on buffers flow in real time. Waits for the first chunk.
AudioChunk first_chunk(rt::BoundedReceiver<AudioChunk>& rx) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto r = rx.try_recv(); r.has_item()) return std::move(r).take();
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "no audio";
  return {};
}

struct Spec {
  std::uint32_t rate;
  unsigned channels;
  const char* format;
};

class NativeSpec : public PulseCapture, public testing::WithParamInterface<Spec> {};

// One second of a 440 Hz tone between stretches of silence comes out as one second of
// 16 kHz samples with the tone's frequency and level; the whole capture has 16 000 samples per
// second of capture time.
TEST_P(NativeSpec, ToneComesThroughWithItsLengthFrequencyAndLevel) {
  const auto [rate, channels, format] = GetParam();
  const std::string sink = default_sink(rate, channels, format);
  const auto tone = test::make_sound(server_->dir(), sink + "-tone.wav",
                                     "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                         " -b 16 -e signed -D {out} synth 1 sine 440 vol 0.5");

  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), *host_);
  ASSERT_TRUE(stream) << stream.error().full_text();
  std::vector<std::int16_t> samples = first_chunk(rx);
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  server_->play(sink, tone);
  std::this_thread::sleep_for(300ms);
  stream->reset();
  const double captured_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::size_t first_size = samples.size();
  const std::vector<std::int16_t> rest = drain(rx);
  samples.insert(samples.end(), rest.begin(), rest.end());
  EXPECT_TRUE(rx.try_recv().is_closed());

  // 16 000 samples per second of capture; the null sink's clock runs on a busy machine's
  // timers, so this is loose. The tone below is the exact measure.
  EXPECT_NEAR(static_cast<double>(samples.size() - first_size), captured_s * 16000.0,
              0.1 * captured_s * 16000.0);

  // The tone: from the first to the last sample above a quarter of full scale. The player may
  // cut a few milliseconds at its edges (more on a loaded machine), but never adds any.
  constexpr int kLoud = 32767 / 4;
  std::size_t first = samples.size(), last = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > kLoud) {
      first = std::min(first, i);
      last = i;
    }
  }
  ASSERT_LT(first, last) << "no tone captured";
  EXPECT_GE(last - first, 16000u - 480u);
  EXPECT_LE(last - first, 16000u);
  for (std::size_t i = 0; i + 20 < first; ++i) ASSERT_EQ(samples[i], 0) << "silence before the tone at " << i;

  // Every zero crossing lies on the 440 Hz grid set by the first one, to within half a
  // sample: nothing was lost or repeated inside the tone, and its frequency is right.
  double grid_start = -1.0;
  std::size_t crossings = 0;
  for (std::size_t i = first; i < last; ++i) {
    const double a = samples[i], b = samples[i + 1];
    if ((a < 0) == (b < 0)) continue;
    const double at = static_cast<double>(i) + a / (a - b);
    if (grid_start < 0) grid_start = at;
    ASSERT_NEAR(at, grid_start + static_cast<double>(crossings) * 16000.0 / 880.0, 0.5)
        << "crossing " << crossings;
    ++crossings;
  }
  EXPECT_GE(crossings, 870u);

  double energy = 0.0;
  for (std::size_t i = first + 1600; i < last - 1600; ++i)
    energy += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(energy / static_cast<double>(last - first - 3200));
  EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0) * 32767.0, 0.02 * 11585.0);
}

INSTANTIATE_TEST_SUITE_P(Devices, NativeSpec,
                         testing::Values(Spec{44100, 2, "s16le"}, Spec{48000, 2, "float32le"},
                                         Spec{48000, 1, "s16le"}, Spec{16000, 1, "float32le"},
                                         Spec{44100, 2, "float32le"}, Spec{96000, 2, "s16le"}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + "Hz_" +
                                  std::to_string(info.param.channels) + "ch_" + info.param.format;
                         });

// Korean speech moves LAST_VOICE_MS while it plays and not during the silence around it; the
// captured energy per second matches the file's.
TEST_F(PulseCapture, KoreanSpeechIsDetectedAndSilenceIsNot) {
  const std::string sink = default_sink(48000, 2, "s16le");
  const auto speech = test::make_sound(
      server_->dir(), "speech.wav", "espeak-ng -v ko -w {out} '안녕하세요. 오늘 회의는 세 시에 시작합니다.'");
  std::uint32_t file_rate = 0;
  const std::vector<std::int16_t> file = test::read_mono_samples(speech, &file_rate);
  ASSERT_GT(file.size(), 0u);

  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), *host_);
  ASSERT_TRUE(stream) << stream.error().full_text();
  std::vector<std::int16_t> samples = first_chunk(rx);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u) << "voice in silence";

  const std::uint64_t before = wall_clock_ms();
  server_->play(sink, speech);
  const std::uint64_t after = wall_clock_ms();
  const std::uint64_t voice = dictation_state().LAST_VOICE_MS.load();
  EXPECT_GE(voice, before);
  EXPECT_LE(voice, after + 100);
  std::this_thread::sleep_for(600ms);
  EXPECT_LE(dictation_state().LAST_VOICE_MS.load(), after + 100) << "voice in the silence after the speech";
  EXPECT_EQ(dictation_state().VOICED_MS.load(), 0u);
  stream->reset();

  const std::vector<std::int16_t> rest = drain(rx);
  samples.insert(samples.end(), rest.begin(), rest.end());
  const auto energy_per_second = [](const std::vector<std::int16_t>& s, double rate) {
    double e = 0.0;
    for (const auto v : s) e += static_cast<double>(v) * v;
    return e / rate;
  };
  const double expected = energy_per_second(file, file_rate);
  EXPECT_NEAR(energy_per_second(samples, 16000.0), expected, 0.05 * expected);
}

// A player with a short latency makes the sink mix in pieces of a few frames, and the monitor
// hands those pieces on as they come. Voice is judged per buffer and must be heard for 40 ms
// in a row, so a one-frame buffer at a zero crossing would break every run of speech: the
// buffers must stay whole 10 ms periods whatever the other clients of the sink do.
TEST_F(PulseCapture, SpeechIsDetectedBesideALowLatencyPlayer) {
  const std::string sink = default_sink(48000, 2, "float32le");
  const auto silence = test::make_sound(server_->dir(), "silence.wav", "sox -n -r 48000 -c 2 {out} trim 0 6");
  const auto speech = test::make_sound(server_->dir(), "short-speech.wav",
                                       "espeak-ng -v ko -w {out} '안녕하세요. 다시 말합니다.'");

  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx), *host_);
  ASSERT_TRUE(stream) << stream.error().full_text();
  std::thread player(
      [&] { server_->run("paplay --latency-msec=10 -d " + sink + " '" + silence.string() + "'"); });
  first_chunk(rx);
  // Taken as the streaming side takes them, so the capture never waits for room.
  std::thread reader([&rx] {
    for (auto r = rx.try_recv(); !r.is_closed(); r = rx.try_recv()) {
      if (!r.has_item()) std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(dictation_state().LAST_VOICE_MS.load(), 0u) << "voice in silence";

  const std::uint64_t before = wall_clock_ms();
  server_->play(sink, speech);
  EXPECT_GE(dictation_state().LAST_VOICE_MS.load(), before) << "the speech was not heard";
  stream->reset();
  reader.join();
  player.join();
}

TEST_F(PulseCapture, OtherSampleFormatsAreRefusedByName) {
  struct Case {
    const char* format;
    const char* message;
  };
  for (const auto [format, message] :
       {Case{"s32le", "unsupported sample format: i32"}, Case{"u8", "unsupported sample format: u8"},
        Case{"s24le", "unsupported sample format: s24le"}, Case{"s16be", "unsupported sample format: s16be"},
        Case{"float32be", "unsupported sample format: float32be"}}) {
    default_sink(48000, 2, format);
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    auto stream = start_capture(std::move(tx), *host_);
    ASSERT_FALSE(stream) << format;
    EXPECT_EQ(stream.error(), Error(message));
    EXPECT_TRUE(rx.try_recv().is_closed());
  }
}

TEST_F(PulseCapture, NoServerOrNoSourceIsNoDefaultInputDevice) {
  {
    // The program's own host, with $PULSE_SERVER pointing nowhere.
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", ("unix:" + (server_->dir() / "nobody-here").string()).c_str(), 1);
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    auto stream = start_capture(std::move(tx));
    if (old) {
      ::setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), Error("no default input device"));
  }
  {
    test::PulseServer empty;  // no sinks, no sources
    auto host = platform::pulse_audio_host(empty.address());
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
    auto stream = start_capture(std::move(tx), *host);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), Error("no default input device"));
  }
}

// The capture callback blocked in its send on a full channel holds the sound library's
// thread; releasing the stream still returns once the receiver takes a chunk, or is dropped.
TEST_F(PulseCapture, ReleaseWhileTheCallbackIsBlockedReturnsWhenTheReceiverMoves) {
  default_sink(48000, 2, "float32le");
  for (const bool drop_receiver : {false, true}) {
    auto [tx, rx] = rt::bounded_channel<AudioChunk>(2);
    auto stream = start_capture(std::move(tx), *host_);
    ASSERT_TRUE(stream) << stream.error().full_text();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rx.len() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(rx.len(), 2u);
    std::this_thread::sleep_for(100ms);  // the next buffer is waiting in its send by now

    auto released = test::release_in_background(*stream);
    EXPECT_EQ(released.wait_for(200ms), std::future_status::timeout);
    if (drop_receiver) {
      rx.release();
    } else {
      ASSERT_TRUE(rx.try_recv().has_item());
    }
    ASSERT_EQ(released.wait_for(10s), std::future_status::ready) << "drop receiver: " << drop_receiver;
    if (!drop_receiver) {
      EXPECT_FALSE(drain(rx).empty());
      EXPECT_TRUE(rx.try_recv().is_closed());
    }
  }
}

// The desktop's own server, through the program's default host.
TEST(DesktopSound, DefaultHostCapturesFromTheDesktopServer) {
  if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test desktop sound server";
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(tx));
  ASSERT_TRUE(stream) << stream.error().full_text();
  first_chunk(rx);
  std::this_thread::sleep_for(200ms);
  stream->reset();
  EXPECT_GT(drain(rx).size(), 16000u / 10);
}

}  // namespace
}  // namespace vekora::dictation
