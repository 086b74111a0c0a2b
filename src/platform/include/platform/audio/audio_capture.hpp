// Audio capture: the default input device, its own stream configuration, and input streams
// that deliver interleaved sample buffers on the sound library's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/result.hpp"

namespace vekora::platform {

// Sample formats in the machine's byte order. A device format outside this list (packed
// 24-bit, A-law, the other byte order, ...) is `Other` and known only by its name.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64, Other };

// "i8", "i16", "i32", "i64", "u8", "u16", "u32", "u64", "f32", "f64"; "other" for `Other`.
std::string_view sample_format_name(SampleFormat format);

// A device's own configuration: what it captures without any conversion.
struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat sample_format = SampleFormat::Other;
  // The sound library's name of an `Other` format.
  std::string other_format_name;

  // The format's name as messages show it.
  std::string format_name() const {
    return sample_format == SampleFormat::Other ? other_format_name
                                                : std::string(sample_format_name(sample_format));
  }
};

// What a stream is built with; the buffer size is the library's default.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

// One buffer of interleaved samples; the callback's type chooses the stream's sample format.
using F32DataCallback = std::function<void(std::span<const float>)>;
using I16DataCallback = std::function<void(std::span<const std::int16_t>)>;
using DataCallback = std::variant<F32DataCallback, I16DataCallback>;
// An error of a running stream (the sound server went away, the device vanished).
using StreamErrorCallback = std::function<void(const Error&)>;

// A built input stream. Both callbacks run on the stream's capture thread, one call at a time.
// Destroying the stream stops the capture and joins that thread; the callbacks are released
// then and never called again. A data callback that blocks (waiting on a full queue) delays
// the destruction until it returns; no further buffer is delivered once destruction began.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering buffers.
  virtual Status play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<InputConfig> default_input_config() = 0;
  // Errors carry the library's own text, without context.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                  DataCallback data,
                                                                  StreamErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The system's default input device; null when there is none (or no sound server).
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// The platform's sound system (PulseAudio on Linux), reached the usual way.
AudioHost& default_audio_host();

}  // namespace vekora::platform
