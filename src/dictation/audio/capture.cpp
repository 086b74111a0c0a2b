/*
 * Turns microphone buffers into 16 kHz mono chunks: start_capture opens the host's default input
 * device, builds a per-format callback that shares one CaptureContext, and starts the stream. Each
 * buffer then logs its size once, updates the voice level, is mixed to mono, is resampled under
 * the context mutex and is sent on the bounded channel in the order it was made. Stream errors
 * only reach standard error.
 */
#include "dictation/audio/capture.hpp"

#include <charconv>
#include <cstdio>
#include <string>

#include "dictation/audio/voice_level.hpp"
#include "log/log.hpp"

namespace vekora::dictation {

namespace {

// "마이크 버퍼: {frames}프레임 @ {rate}Hz·{channels}ch (≈{ms:.1}ms)"
std::string first_buffer_line(std::size_t samples, std::uint32_t sample_rate, unsigned channels) {
  // Samples are interleaved frames, so 960 stereo samples at 48000 Hz give 480 frames and 10.0 ms;
  // a channel count or rate of 0 is treated as 1 to avoid dividing by zero.
  const std::size_t frames = samples / (channels == 0 ? 1 : channels);
  const double ms = static_cast<double>(frames) * 1000.0 / (sample_rate == 0 ? 1.0 : sample_rate);
  char duration[64];
  // to_chars: the same text whatever the process's locale says about decimal separators.
  const auto end = std::to_chars(duration, duration + sizeof duration, ms, std::chars_format::fixed, 1).ptr;
  std::string line = "마이크 버퍼: ";
  line += std::to_string(frames);
  line += "프레임 @ ";
  line += std::to_string(sample_rate);
  line += "Hz·";
  line += std::to_string(channels);
  line += "ch (≈";
  line.append(duration, end);
  line += "ms)";
  return line;
}

void condition(std::span<const float> samples, CaptureContext& context) {
  // exchange makes only the first caller see false, so the line is logged once even if callbacks
  // race.
  if (!context.first_buffer_logged.exchange(true)) {
    log_line(first_buffer_line(samples.size(), context.sample_rate, context.channels));
  }
  update_voice_level(samples, context.sample_rate, context.channels);
  // Mixing happens before the lock; only the resampler state and the send need to be serialised.
  const std::vector<float> mono = mix_to_mono(samples, context.channels);
  std::lock_guard lock(context.resampler_mutex);
  AudioChunk chunk = resample_to_16k(context.resampler, mono);
  // Sent while the lock is held, so chunks leave in the order they were made.
  if (!chunk.empty()) context.sender.blocking_send(std::move(chunk));
}

}  // namespace

void mic_callback_f32(std::span<const float> samples, CaptureContext& context) {
  condition(samples, context);
}

void mic_callback_i16(std::span<const std::int16_t> samples, CaptureContext& context) {
  // i16 buffers are scaled to floats first, so both formats share one path.
  condition(i16_to_f32(samples), context);
}

void on_stream_error(const Error& error) {
  const std::string line = "audio stream error: " + error.full_text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Result<CaptureStream> start_capture(rt::BoundedSender<AudioChunk> sender, platform::AudioHost& host) {
  auto device = host.default_input_device();
  if (!device) return fail(Error("no default input device"));
  auto config = device->default_input_config();
  if (!config) return fail(config.error().context("failed to get default input config"));

  const auto format = config->sample_format;
  if (format != platform::SampleFormat::F32 && format != platform::SampleFormat::I16) {
    return fail(Error("unsupported sample format: " + config->format_name()));
  }
  // Each callback lambda holds a copy of the shared pointer, keeping the context alive for as long
  // as the stream keeps that callback.
  auto context = std::make_shared<CaptureContext>(std::move(sender), config->channels, config->sample_rate);
  platform::DataCallback data;
  if (format == platform::SampleFormat::F32) {
    data = platform::F32DataCallback([context](std::span<const float> s) { mic_callback_f32(s, *context); });
  } else {
    data = platform::I16DataCallback(
        [context](std::span<const std::int16_t> s) { mic_callback_i16(s, *context); });
  }

  auto stream =
      device->build_input_stream({config->channels, config->sample_rate}, std::move(data), on_stream_error);
  // The build error passes through without added context.
  if (!stream) return fail(std::move(stream).error());
  // On a failed play the built stream is released when this returns, which stops the capture.
  if (auto started = (*stream)->play(); !started)
    return fail(started.error().context("failed to start stream"));
  return std::move(stream).value();
}

}  // namespace vekora::dictation
