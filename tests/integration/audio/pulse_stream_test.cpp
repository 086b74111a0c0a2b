// The PulseAudio host itself: the device's own configuration, buffer sizes, and a server
// that goes away under a running stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "integration/audio/pulse_server.hpp"
#include "platform/audio/linux/pulse_host.hpp"

namespace vekora::platform {
namespace {

using namespace std::chrono_literals;

// Collects, under its mutex, what a stream hands over: the sample count of each data callback and
// the thread that made the last call. The first error is passed out through a promise.
struct Recorder {
  std::mutex mutex;
  std::vector<std::size_t> buffers;  // samples per buffer
  std::thread::id thread;
  std::promise<Error> error;
  // Set by the first error, so that later errors skip set_value: a second set_value on the same
  // promise throws std::future_error.
  bool errored = false;

  DataCallback data() {
    // Records samples, not frames. With two channels, a 10 ms buffer at 48 kHz is 480 frames and
    // counts as 960.
    return F32DataCallback([this](std::span<const float> s) {
      std::lock_guard lock(mutex);
      buffers.push_back(s.size());
      thread = std::this_thread::get_id();
    });
  }
  StreamErrorCallback on_error() {
    return [this](const Error& e) {
      std::lock_guard lock(mutex);
      if (!errored) error.set_value(e);
      errored = true;
    };
  }
};

TEST(PulseHost, DeviceConfigurationIsTheSourceOwnAndBuffersAreAboutTenMilliseconds) {
  test::PulseServer server;
  server.add_default_sink("mic", 48000, 2, "float32le");
  auto host = pulse_audio_host(server.address());
  auto device = host->default_input_device();
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error().full_text();
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, SampleFormat::F32);

  Recorder recorder;
  // The stream spec {2, 48000} is the sink's own, so no conversion is involved.
  auto stream = device->build_input_stream({2, 48000}, recorder.data(), recorder.on_error());
  ASSERT_TRUE(stream) << stream.error().full_text();
  // The stream is played and measured after the device handle is released, so it must not depend
  // on the device staying alive.
  device.reset();
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_TRUE(recorder.buffers.empty()) << "delivered before play";
  }
  ASSERT_TRUE((*stream)->play());
  // An idle null sink's monitor may take a second or two to deliver its first buffer.
  for (int i = 0; i < 10000; ++i) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard lock(recorder.mutex);
    if (!recorder.buffers.empty()) {
      recorder.buffers.clear();
      break;
    }
  }
  std::this_thread::sleep_for(500ms);
  // Stopping the stream before reading means no callback can append while the sizes are checked.
  stream->reset();
  std::lock_guard lock(recorder.mutex);
  ASSERT_GT(recorder.buffers.size(), 10u);
  EXPECT_NE(recorder.thread, std::this_thread::get_id());
  std::vector<std::size_t> sizes = recorder.buffers;
  std::sort(sizes.begin(), sizes.end());
  // Median samples / 2 channels / 48 samples per ms gives milliseconds. For example, 960 → 480
  // frames → 10 ms.
  const double median_ms = static_cast<double>(sizes[sizes.size() / 2]) / 2 / 48.0;
  EXPECT_GE(median_ms, 5.0);
  EXPECT_LE(median_ms, 25.0);
  std::size_t total = 0;
  for (const auto n : recorder.buffers) {
    // With two channels, an odd count would split a frame across buffers.
    EXPECT_EQ(n % 2, 0u) << "whole frames";
    total += n;
  }
  // Total samples / 2 / 48000 is the seconds delivered. About 0.5 s is expected after the 500 ms
  // sleep, within 0.1 s.
  EXPECT_NEAR(static_cast<double>(total) / 2 / 48000.0, 0.5, 0.1);
}

// Beside a player with a short latency the monitor offers pieces of a frame or a few; the
// stream still hands on whole 10 ms periods, and nothing of the audio is lost in between.
TEST(PulseHost, BuffersAreWholeTenMillisecondPeriodsBesideALowLatencyPlayer) {
  test::PulseServer server;
  server.add_default_sink("mic", 48000, 2, "float32le");
  const std::string silence = (server.dir() / "silence.wav").string();
  // Four seconds of stereo 48 kHz silence, long enough to outlast the waiting and measuring below.
  server.run("sox -n -r 48000 -c 2 '" + silence + "' trim 0 4");
  auto host = pulse_audio_host(server.address());
  auto device = host->default_input_device();
  ASSERT_TRUE(device);
  Recorder recorder;
  auto stream = device->build_input_stream({2, 48000}, recorder.data(), recorder.on_error());
  ASSERT_TRUE(stream) << stream.error().full_text();
  // paplay blocks until the file has played, so it runs on its own thread. It is joined only after
  // the stream stops.
  std::thread player([&] { server.run("paplay --latency-msec=10 '" + silence + "'"); });
  ASSERT_TRUE((*stream)->play());
  for (int i = 0; i < 10000; ++i) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard lock(recorder.mutex);
    // Waiting for more than ten buffers lets both the player and the monitor settle before
    // measuring.
    if (recorder.buffers.size() > 10) {
      recorder.buffers.clear();
      break;
    }
  }
  std::this_thread::sleep_for(1s);
  stream->reset();
  player.join();

  std::lock_guard lock(recorder.mutex);
  // One second at 10 ms per buffer is about 100 buffers. Requiring more than 50 leaves room for
  // scheduling delays.
  ASSERT_GT(recorder.buffers.size(), 50u);
  for (const auto n : recorder.buffers) ASSERT_EQ(n, 960u) << "10 ms of 48 kHz stereo";
}

TEST(PulseHost, ServerGoingAwayIsAStreamErrorAndTheStreamStillReleases) {
  auto server = std::make_unique<test::PulseServer>();
  server->add_default_sink("mic", 16000, 1, "float32le");
  auto host = pulse_audio_host(server->address());
  auto device = host->default_input_device();
  ASSERT_TRUE(device);

  // One stream is played and one is built but never started, so both a running and a corked stream
  // must report the lost server.
  Recorder playing, corked;
  auto stream = device->build_input_stream({1, 16000}, playing.data(), playing.on_error());
  ASSERT_TRUE(stream);
  ASSERT_TRUE((*stream)->play());
  auto unstarted = device->build_input_stream({1, 16000}, corked.data(), corked.on_error());
  ASSERT_TRUE(unstarted);
  // Gives the playing stream time to start before the server disappears.
  std::this_thread::sleep_for(100ms);

  server->kill();
  auto error = playing.error.get_future();
  ASSERT_EQ(error.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(error.get(), Error("Connection terminated"));
  // The corked stream gets the error too, even though it never delivered data.
  ASSERT_EQ(corked.error.get_future().wait_for(10s), std::future_status::ready);
  // Starting a stream whose server is gone fails with the library's text.
  const Status started = (*unstarted)->play();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), Error("Connection terminated"));
  // After the loss, querying the device also fails.
  EXPECT_FALSE(device->default_input_config());
  // Releasing both streams after the server is gone must return. The test would hang otherwise.
  stream->reset();
  unstarted->reset();
}

TEST(PulseHost, VanishedSourceFailsTheConfigurationWithTheLibraryError) {
  test::PulseServer server;
  server.add_default_sink("mic", 44100, 2, "s16le");
  auto host = pulse_audio_host(server.address());
  auto device = host->default_input_device();
  ASSERT_TRUE(device);
  // Unloading the module removes the sink and its monitor, so the device found above now names a
  // source that no longer exists.
  server.run("pactl unload-module module-null-sink");
  const auto config = device->default_input_config();
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), Error("No such entity"));
}

}  // namespace
}  // namespace vekora::platform
