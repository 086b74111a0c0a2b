// A sound library for tests: a default input device with a chosen configuration (or none,
// or failures at each step), and streams that deliver the buffers a test pushes on a capture
// thread of their own, as the real library does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/audio/audio_capture.hpp"

namespace vekora::test {

// The test's side of one fake stream.
class FakeCapture {
 public:
  FakeCapture(platform::StreamConfig config, bool f32) : config_(config), f32_(f32) {}

  // Queued, then delivered one by one, in order, on the stream's thread while it plays.
  // Buffers must be of the stream's format (f32_stream()).
  void push(std::vector<float> interleaved);
  void push(std::vector<std::int16_t> interleaved);
  void push_error(Error error);
  // `ms` of a 440 Hz tone (every channel the same) or of silence, in the stream's format and
  // configuration. Amplitude 0.5 is speech even to a fresh noise floor.
  void push_tone(unsigned ms, float amplitude = 0.5f);
  void push_silence(unsigned ms);

  // Waits until everything pushed so far has been delivered (its callback returned).
  bool wait_delivered(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until the stream has been destroyed (its thread joined, its callbacks released).
  bool wait_released(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  platform::StreamConfig config() const { return config_; }
  bool f32_stream() const { return f32_; }
  bool playing() const;
  bool released() const;
  std::size_t delivered() const;

 private:
  friend class FakeInputStream;
  using Item = std::variant<std::vector<float>, std::vector<std::int16_t>, Error>;
  void enqueue(Item item);

  const platform::StreamConfig config_;
  const bool f32_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Item> queue_;
  std::size_t pushed_ = 0;
  std::size_t delivered_ = 0;
  double tone_phase_ = 0.0;
  bool playing_ = false;
  bool stopping_ = false;
  bool released_ = false;
};

class FakeAudioHost final : public platform::AudioHost {
 public:
  // A default device with this configuration; none: no default input device.
  explicit FakeAudioHost(std::optional<platform::InputConfig> device);

  // Makes the next calls of that step fail with `error` (the library's own error).
  void fail_default_config(Error error);
  void fail_build(Error error);
  void fail_play(Error error);

  std::unique_ptr<platform::InputDevice> default_input_device() override;

  // The capture of the latest stream built through this host; null before the first.
  std::shared_ptr<FakeCapture> capture() const;
  std::size_t streams_built() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Destroys the stream on a thread of its own; the future is ready once that returned. The
// thread is detached, so a destruction that never returns fails the test's wait instead of
// hanging the test.
std::future<void> release_in_background(std::unique_ptr<platform::InputStream>& stream);

// A device configuration in one call: FakeAudioHost(input_config(2, 48000, SampleFormat::F32)).
platform::InputConfig input_config(std::uint16_t channels, std::uint32_t sample_rate,
                                   platform::SampleFormat format, std::string other_name = {});

}  // namespace vekora::test
