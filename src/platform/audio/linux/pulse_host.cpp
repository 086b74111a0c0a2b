/*
 * Provides the PulseAudio audio host, which finds the server's default capture source and offers
 * it as an input device. default_input_device opens a connection, asks the server for its default
 * source name and passes both to a PulseDevice. The device reuses that connection for queries,
 * reading the source's sample spec and channel map, and builds each capture stream on a new
 * connection of its own, passing along the channel map it last read. The default host is created
 * once, on first use, and kept for the program's lifetime.
 */
#include "platform/audio/linux/pulse_host.hpp"

#include "platform/audio/linux/pulse_connection.hpp"
#include "platform/audio/linux/pulse_stream.hpp"

namespace vekora::platform {

namespace {

using pulse::Connection;
using pulse::LoopLock;

// PulseAudio's formats as the capture names them: the machine's byte order maps onto the
// common names, every other format keeps PulseAudio's own name ("s24le", "s16be", "aLaw").
InputConfig input_config(const pa_sample_spec& spec) {
  InputConfig config;
  config.channels = spec.channels;
  config.sample_rate = spec.rate;
  switch (spec.format) {
    case PA_SAMPLE_U8:
      config.sample_format = SampleFormat::U8;
      break;
    case PA_SAMPLE_S16NE:
      config.sample_format = SampleFormat::I16;
      break;
    case PA_SAMPLE_S32NE:
      config.sample_format = SampleFormat::I32;
      break;
    case PA_SAMPLE_FLOAT32NE:
      config.sample_format = SampleFormat::F32;
      break;
    // Non-native byte orders land here, so their samples are never taken for the common format; a
    // format PulseAudio cannot name is reported as "invalid".
    default:
      config.sample_format = SampleFormat::Other;
      const char* name = pa_sample_format_to_string(spec.format);
      config.other_format_name = name ? name : "invalid";
  }
  return config;
}

struct SourceQuery {
  pa_threaded_mainloop* loop;
  bool found = false;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

class PulseDevice final : public InputDevice {
 public:
  PulseDevice(std::optional<std::string> server, std::unique_ptr<Connection> connection, std::string source)
      : server_(std::move(server)), connection_(std::move(connection)), source_(std::move(source)) {
    pa_channel_map_init(&map_);
  }

  // The info callback runs once for the match and once more with eol set, and each call signals
  // the loop so wait wakes up; if the source is gone, found stays false and the error comes from
  // the context.
  Result<InputConfig> default_input_config() override {
    LoopLock lock(*connection_);
    SourceQuery query{connection_->loop()};
    auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* result) {
      auto* q = static_cast<SourceQuery*>(result);
      if (eol == 0 && info) {
        q->found = true;
        q->spec = info->sample_spec;
        q->map = info->channel_map;
      }
      pa_threaded_mainloop_signal(q->loop, 0);
    };
    connection_->wait(
        pa_context_get_source_info_by_name(connection_->context(), source_.c_str(), on_info, &query));
    if (!query.found) return fail(connection_->last_error());
    // Keeping the map lets a later stream use the source's own channel order.
    map_ = query.map;
    return input_config(query.spec);
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                          StreamErrorCallback error) override {
    // More channels than PulseAudio allows would not fit the 8-bit field, so they are refused
    // before narrowing; the sample format is left for RecordStream::build to choose.
    if (config.channels > PA_CHANNELS_MAX) return fail(Error(pa_strerror(PA_ERR_INVALID)));
    pa_sample_spec spec{};
    spec.channels = static_cast<std::uint8_t>(config.channels);
    spec.rate = config.sample_rate;
    return pulse::RecordStream::build(server_, source_, spec, map_, std::move(data), std::move(error));
  }

 private:
  std::optional<std::string> server_;
  std::unique_ptr<Connection> connection_;  // for the queries; each stream has its own
  std::string source_;
  pa_channel_map map_;  // the source's, once its configuration was read
};

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::optional<std::string> server) : server_(std::move(server)) {}

  // Any failure, whether no connection or no default source, yields null rather than an error.
  std::unique_ptr<InputDevice> default_input_device() override {
    auto connection = Connection::open(server_);
    if (!connection) return nullptr;
    struct Query {
      pa_threaded_mainloop* loop;
      std::string source;
    } query{(*connection)->loop(), {}};
    {
      LoopLock lock(**connection);
      auto on_info = [](pa_context*, const pa_server_info* info, void* result) {
        auto* q = static_cast<Query*>(result);
        if (info && info->default_source_name) q->source = info->default_source_name;
        pa_threaded_mainloop_signal(q->loop, 0);
      };
      (*connection)->wait(pa_context_get_server_info((*connection)->context(), on_info, &query));
    }
    if (query.source.empty()) return nullptr;
    return std::make_unique<PulseDevice>(server_, std::move(connection).value(), std::move(query.source));
  }

 private:
  std::optional<std::string> server_;
};

}  // namespace

std::unique_ptr<AudioHost> pulse_audio_host(std::optional<std::string> server) {
  return std::make_unique<PulseHost>(std::move(server));
}

AudioHost& default_audio_host() {
  static const std::unique_ptr<AudioHost> host = pulse_audio_host();
  return *host;
}

}  // namespace vekora::platform
