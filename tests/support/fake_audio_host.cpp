/*
 * Implements a fake audio host for tests. FakeAudioHost keeps a shared State and hands out
 * FakeDevice objects that read it. Each build_input_stream makes a new FakeCapture and a
 * FakeInputStream tied to it. The test pushes buffers or errors into the capture's queue; once
 * play() has started the stream's thread, that thread pops them in order and calls the data or
 * error callback. Capture and stream coordinate through the capture's mutex and condition
 * variable, which also guard the playing, delivered and released state the test waits on.
 */
#include "support/fake_audio_host.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>

namespace vekora::test {

// Shared by the host and every FakeDevice it returned, under mutex. A failure set here affects
// only calls made after it. latest is replaced by each successful build, and built counts those
// builds.
struct FakeAudioHost::State {
  std::mutex mutex;
  std::optional<platform::InputConfig> device;
  std::optional<Error> config_error, build_error, play_error;
  std::shared_ptr<FakeCapture> latest;
  std::size_t built = 0;
};

// Delivers the capture's queue on its own thread from play() until it is destroyed.
class FakeInputStream final : public platform::InputStream {
 public:
  FakeInputStream(std::shared_ptr<FakeCapture> capture, platform::DataCallback data,
                  platform::StreamErrorCallback error, std::optional<Error> play_error)
      : capture_(std::move(capture)),
        data_(std::move(data)),
        error_(std::move(error)),
        play_error_(std::move(play_error)) {}

  // stopping_ is set and the thread woken before the join, so run()'s wait returns. The callbacks
  // are dropped only after the join, so none can run afterwards. released_ is set last, so
  // wait_released sees a joined thread and released callbacks.
  ~FakeInputStream() override {
    {
      std::lock_guard lock(capture_->mutex_);
      capture_->stopping_ = true;
    }
    capture_->changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    data_ = {};
    error_ = {};
    {
      std::lock_guard lock(capture_->mutex_);
      capture_->playing_ = false;
      capture_->released_ = true;
    }
    capture_->changed_.notify_all();
  }

  // play_error_ was copied when the stream was built, so fail_play called later does not affect
  // this stream. A second play() starts no second thread.
  Status play() override {
    if (play_error_) return fail(*play_error_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    {
      std::lock_guard lock(capture_->mutex_);
      capture_->playing_ = true;
    }
    capture_->changed_.notify_all();
    return {};
  }

 private:
  // stopping_ wins over a non-empty queue, so items still queued at destruction are dropped
  // undelivered and never counted. Each item is taken under the lock but delivered without it, so
  // the test can push while a callback runs.
  void run() {
    FakeCapture& c = *capture_;
    for (;;) {
      FakeCapture::Item item;
      {
        std::unique_lock lock(c.mutex_);
        c.changed_.wait(lock, [&] { return c.stopping_ || !c.queue_.empty(); });
        if (c.stopping_) return;
        item = std::move(c.queue_.front());
        c.queue_.pop_front();
      }
      deliver(item);
      {
        std::lock_guard lock(c.mutex_);
        ++c.delivered_;
      }
      c.changed_.notify_all();
    }
  }

  // push() aborts on a buffer of the other format, so the std::get here always matches the
  // callback alternative chosen at build time.
  void deliver(const FakeCapture::Item& item) {
    if (const auto* e = std::get_if<Error>(&item)) {
      error_(*e);
    } else if (const auto* f = std::get_if<std::vector<float>>(&item)) {
      std::get<platform::F32DataCallback>(data_)(*f);
    } else {
      std::get<platform::I16DataCallback>(data_)(std::get<std::vector<std::int16_t>>(item));
    }
  }

  std::shared_ptr<FakeCapture> capture_;
  platform::DataCallback data_;
  platform::StreamErrorCallback error_;
  std::optional<Error> play_error_;
  std::thread thread_;
};

namespace {

class FakeDevice final : public platform::InputDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeAudioHost::State> state) : state_(std::move(state)) {}

  Result<platform::InputConfig> default_input_config() override {
    std::lock_guard lock(state_->mutex);
    if (state_->config_error) return fail(*state_->config_error);
    return *state_->device;
  }

  Result<std::unique_ptr<platform::InputStream>> build_input_stream(
      const platform::StreamConfig& config, platform::DataCallback data,
      platform::StreamErrorCallback error) override {
    std::lock_guard lock(state_->mutex);
    if (state_->build_error) return fail(*state_->build_error);
    // The stream's sample format follows the alternative of the callback passed in, not the
    // config.
    const bool f32 = std::holds_alternative<platform::F32DataCallback>(data);
    state_->latest = std::make_shared<FakeCapture>(config, f32);
    ++state_->built;
    return std::unique_ptr<platform::InputStream>(std::make_unique<FakeInputStream>(
        state_->latest, std::move(data), std::move(error), state_->play_error));
  }

 private:
  std::shared_ptr<FakeAudioHost::State> state_;
};

}  // namespace

void FakeCapture::enqueue(Item item) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    ++pushed_;
  }
  changed_.notify_all();
}

void FakeCapture::push(std::vector<float> interleaved) {
  if (!f32_) {
    std::fprintf(stderr, "FakeCapture: f32 buffer pushed to an i16 stream\n");
    std::abort();
  }
  enqueue(std::move(interleaved));
}

void FakeCapture::push(std::vector<std::int16_t> interleaved) {
  if (f32_) {
    std::fprintf(stderr, "FakeCapture: i16 buffer pushed to an f32 stream\n");
    std::abort();
  }
  enqueue(std::move(interleaved));
}

void FakeCapture::push_error(Error error) { enqueue(std::move(error)); }

// With 48000 Hz, 2 channels and 100 ms: 4800 frames, a phase step of 2π·440/48000 ≈ 0.0576 rad,
// and 9600 samples. tone_phase_ carries over between calls, so back-to-back tones join without a
// jump. For i16, amplitude 0.5 peaks near 16383.
void FakeCapture::push_tone(unsigned ms, float amplitude) {
  const std::size_t frames = static_cast<std::size_t>(config_.sample_rate) * ms / 1000;
  const double advance = 2.0 * std::numbers::pi * 440.0 / config_.sample_rate;
  std::vector<float> samples;
  samples.reserve(frames * config_.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = amplitude * static_cast<float>(std::sin(tone_phase_));
    tone_phase_ += advance;
    samples.insert(samples.end(), config_.channels, v);
  }
  if (f32_) {
    push(std::move(samples));
  } else {
    std::vector<std::int16_t> ints(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
      ints[i] = static_cast<std::int16_t>(samples[i] * 32767.0f);
    push(std::move(ints));
  }
}

void FakeCapture::push_silence(unsigned ms) {
  // The frame count is truncated before multiplying by channels: 44100 Hz and 10 ms give 441
  // frames, which is 882 samples in stereo.
  const std::size_t samples = static_cast<std::size_t>(config_.sample_rate) * ms / 1000 * config_.channels;
  if (f32_) {
    push(std::vector<float>(samples, 0.0f));
  } else {
    push(std::vector<std::int16_t>(samples, 0));
  }
}

// target is taken at the call, so later pushes are not waited for. The result is false on timeout,
// which includes items dropped by a destroyed stream.
bool FakeCapture::wait_delivered(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const std::size_t target = pushed_;
  return changed_.wait_for(lock, timeout, [&] { return delivered_ >= target; });
}

bool FakeCapture::wait_released(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return released_; });
}

bool FakeCapture::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

bool FakeCapture::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

std::size_t FakeCapture::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

FakeAudioHost::FakeAudioHost(std::optional<platform::InputConfig> device)
    : state_(std::make_shared<State>()) {
  state_->device = std::move(device);
}

void FakeAudioHost::fail_default_config(Error error) {
  std::lock_guard lock(state_->mutex);
  state_->config_error = std::move(error);
}

void FakeAudioHost::fail_build(Error error) {
  std::lock_guard lock(state_->mutex);
  state_->build_error = std::move(error);
}

void FakeAudioHost::fail_play(Error error) {
  std::lock_guard lock(state_->mutex);
  state_->play_error = std::move(error);
}

std::unique_ptr<platform::InputDevice> FakeAudioHost::default_input_device() {
  std::lock_guard lock(state_->mutex);
  // No device configured gives a null device rather than an error.
  if (!state_->device) return nullptr;
  return std::make_unique<FakeDevice>(state_);
}

std::shared_ptr<FakeCapture> FakeAudioHost::capture() const {
  std::lock_guard lock(state_->mutex);
  return state_->latest;
}

std::size_t FakeAudioHost::streams_built() const {
  std::lock_guard lock(state_->mutex);
  return state_->built;
}

// The stream is moved out of the caller's pointer, which is left null.
std::future<void> release_in_background(std::unique_ptr<platform::InputStream>& stream) {
  std::promise<void> done;
  auto released = done.get_future();
  std::thread([s = std::move(stream), done = std::move(done)]() mutable {
    s.reset();
    done.set_value();
  }).detach();
  return released;
}

platform::InputConfig input_config(std::uint16_t channels, std::uint32_t sample_rate,
                                   platform::SampleFormat format, std::string other_name) {
  return {channels, sample_rate, format, std::move(other_name)};
}

}  // namespace vekora::test
