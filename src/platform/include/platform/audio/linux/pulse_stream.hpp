// A PulseAudio record stream with its own connection: the connection's main-loop thread is
// the capture thread that runs the callbacks.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_capture.hpp"
#include "platform/audio/linux/pulse_connection.hpp"

namespace vekora::platform::pulse {

class RecordStream final : public InputStream {
 public:
  // Connects a corked record stream to `source` at `spec` (the format is the data callback's)
  // and waits until it is ready. The data callback gets whole periods of 10 ms.
  static Result<std::unique_ptr<InputStream>> build(const std::optional<std::string>& server,
                                                    const std::string& source, pa_sample_spec spec,
                                                    const pa_channel_map& map, DataCallback data,
                                                    StreamErrorCallback error);
  ~RecordStream() override;

  Status play() override;

 private:
  RecordStream(DataCallback data, StreamErrorCallback error)
      : data_(std::move(data)), error_(std::move(error)) {}
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_success(pa_stream* stream, int success, void* result);
  void collect(const std::byte* data, std::size_t bytes);
  void deliver(const std::byte* data, std::size_t bytes);

  DataCallback data_;
  StreamErrorCallback error_;
  std::unique_ptr<Connection> connection_;
  pa_stream* stream_ = nullptr;
  // Set when destruction begins: the read callback delivers nothing more, so a data callback
  // that was blocked lets the loop go as soon as it returns.
  std::atomic<bool> stopping_{false};
  bool ready_ = false;  // built; failures from now on go to the error callback
  bool error_reported_ = false;
  std::size_t period_bytes_ = 0;    // what one data callback gets: 10 ms of whole frames
  std::vector<std::byte> pending_;  // the start of the next period
  std::vector<std::byte> scratch_;  // for a period that isn't aligned for its samples
};

}  // namespace vekora::platform::pulse
