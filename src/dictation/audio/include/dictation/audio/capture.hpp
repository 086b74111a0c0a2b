// The microphone of a dictation: opening the default input device and conditioning every
// buffer it delivers into 16 kHz mono chunks on `audio_chunks`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "core/error.hpp"
#include "core/result.hpp"
#include "dictation/audio/conditioning.hpp"
#include "dictation/types.hpp"
#include "platform/audio/audio_capture.hpp"
#include "runtime/bounded.hpp"

namespace vekora::dictation {

// The running capture. Releasing it stops the capture and joins the capture thread; the
// callbacks and with them the capture's sender of `audio_chunks` are released then.
using CaptureStream = std::unique_ptr<platform::InputStream>;

// What the data callback owns for the life of one capture.
struct CaptureContext {
  CaptureContext(rt::BoundedSender<AudioChunk> chunks, unsigned channels, std::uint32_t sample_rate)
      : resampler(Resampler::for_rate(sample_rate)),
        sender(std::move(chunks)),
        channels(channels),
        sample_rate(sample_rate) {}

  std::atomic<bool> first_buffer_logged{false};
  // Held for the resampling and the send of one buffer.
  std::mutex resampler_mutex;
  Resampler resampler;
  rt::BoundedSender<AudioChunk> sender;
  unsigned channels;
  std::uint32_t sample_rate;
};

// The data callbacks, one per accepted sample format. A full `audio_chunks` blocks the
// calling (capture) thread until the streaming side takes a chunk; once the receiver is gone
// chunks are dropped.
void mic_callback_f32(std::span<const float> samples, CaptureContext& context);
void mic_callback_i16(std::span<const std::int16_t> samples, CaptureContext& context);

// The stream's error callback: the error goes to standard error, nothing else happens.
void on_stream_error(const Error& error);

// Opens the host's default input device at its own configuration and starts it. Errors:
// "no default input device"; "failed to get default input config" (over the library's
// error); "unsupported sample format: {}" (anything but f32 and i16); the library's stream
// build error as it is; "failed to start stream" (over the library's error).
Result<CaptureStream> start_capture(rt::BoundedSender<AudioChunk> sender,
                                    platform::AudioHost& host = platform::default_audio_host());

}  // namespace vekora::dictation
