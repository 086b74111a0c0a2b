#include "platform/audio/linux/pulse_stream.hpp"

#include <algorithm>
#include <cstdint>

namespace vekora::platform::pulse {

namespace {
constexpr const char* STREAM_NAME = "Microphone";
constexpr pa_usec_t FRAGMENT_USEC = 10 * PA_USEC_PER_MSEC;

// Calls `callback` with the samples of one period; one that isn't aligned for its samples is
// copied into `scratch` first.
template <class Sample>
void hand_on(const std::function<void(std::span<const Sample>)>& callback, const std::byte* data,
             std::size_t bytes, std::vector<std::byte>& scratch) {
  const std::size_t count = bytes / sizeof(Sample);
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(Sample) != 0) {
    scratch.assign(data, data + count * sizeof(Sample));
    data = scratch.data();
  }
  callback(std::span<const Sample>(reinterpret_cast<const Sample*>(data), count));
}

struct Completion {
  pa_threaded_mainloop* loop;
  bool success = false;
};
}  // namespace

Result<std::unique_ptr<InputStream>> RecordStream::build(const std::optional<std::string>& server,
                                                         const std::string& source, pa_sample_spec spec,
                                                         const pa_channel_map& map, DataCallback data,
                                                         StreamErrorCallback error) {
  spec.format = std::holds_alternative<F32DataCallback>(data) ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
  if (!pa_sample_spec_valid(&spec)) return fail(Error(pa_strerror(PA_ERR_INVALID)));
  auto connection = Connection::open(server);
  if (!connection) return fail(std::move(connection).error());

  std::unique_ptr<RecordStream> self(new RecordStream(std::move(data), std::move(error)));
  self->connection_ = std::move(connection).value();
  const Connection& c = *self->connection_;
  LoopLock lock(c);
  const pa_channel_map* channel_map = map.channels == spec.channels ? &map : nullptr;
  self->stream_ = pa_stream_new(c.context(), STREAM_NAME, &spec, channel_map);
  if (!self->stream_) return fail(c.last_error());
  pa_stream_set_state_callback(self->stream_, on_state, self.get());
  pa_stream_set_read_callback(self->stream_, on_read, self.get());

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(FRAGMENT_USEC, &spec));
  self->period_bytes_ = std::max<std::size_t>(attr.fragsize, pa_frame_size(&spec));
  // At the source's own spec the server converts nothing. Without ADJUST_LATENCY the source
  // keeps its own latency, which can be seconds (a null sink's monitor renders 2 s blocks);
  // with it the source runs at about the fragment size. Corked until play().
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(self->stream_, source.c_str(), &attr, flags) < 0) {
    return fail(c.last_error());
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(self->stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return fail(c.last_error());
    pa_threaded_mainloop_wait(c.loop());
  }
  self->ready_ = true;
  return std::unique_ptr<InputStream>(std::move(self));
}

RecordStream::~RecordStream() {
  stopping_.store(true);
  if (connection_) {
    // Waits for a read callback in progress (possibly blocked in the data callback) to return.
    LoopLock lock(*connection_);
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
  }
  // Joins the capture thread before the callbacks (and what they own) are released.
  connection_.reset();
}

Status RecordStream::play() {
  const Connection& c = *connection_;
  LoopLock lock(c);
  Completion done{c.loop()};
  if (!c.wait(pa_stream_cork(stream_, 0, on_success, &done)) || !done.success) return fail(c.last_error());
  return {};
}

void RecordStream::on_success(pa_stream*, int success, void* result) {
  auto* done = static_cast<Completion*>(result);
  done->success = success != 0;
  pa_threaded_mainloop_signal(done->loop, 0);
}

void RecordStream::on_state(pa_stream* stream, void* self_ptr) {
  auto* self = static_cast<RecordStream*>(self_ptr);
  pa_threaded_mainloop_signal(self->connection_->loop(), 0);
  if (!self->ready_ || self->error_reported_ || self->stopping_.load()) return;
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
  self->error_reported_ = true;
  self->error_(self->connection_->last_error());
}

void RecordStream::on_read(pa_stream* stream, std::size_t, void* self_ptr) {
  auto* self = static_cast<RecordStream*>(self_ptr);
  while (!self->stopping_.load() && pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // No data: a hole in the stream, nothing to hand on.
    if (data) self->collect(static_cast<const std::byte*>(data), bytes);
    pa_stream_drop(stream);
  }
}

// The server hands on whatever its sink mixed: beside a client with a short latency that is
// pieces of a frame or a few. The voice detection judges each buffer on its own and counts
// runs of them, so a one-frame buffer at a zero crossing would read as silence: buffers go out
// as whole periods, as a sound card delivers them. Less than a period waits for the rest.
void RecordStream::collect(const std::byte* data, std::size_t bytes) {
  if (!pending_.empty()) {
    const std::size_t take = std::min(bytes, period_bytes_ - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    bytes -= take;
    if (pending_.size() < period_bytes_) return;
    deliver(pending_.data(), period_bytes_);
    pending_.clear();
  }
  for (; bytes >= period_bytes_ && !stopping_.load(); data += period_bytes_, bytes -= period_bytes_) {
    deliver(data, period_bytes_);
  }
  pending_.assign(data, data + bytes);
}

void RecordStream::deliver(const std::byte* data, std::size_t bytes) {
  std::visit([&](const auto& callback) { hand_on(callback, data, bytes, scratch_); }, data_);
}

}  // namespace vekora::platform::pulse
