/*
 * Builds and reads the STT protocol messages. stt_url turns the server address into the WebSocket
 * URL, and stt_config_message builds the JSON sent first. append_pcm packs samples into bytes for
 * the audio frames. read_server_text sorts a server message into an error, tokens and a finished
 * flag; parse_tokens then splits the tokens into finals and partials. The close helpers format a
 * close frame for errors, and mark_voice_now records voice activity in the shared dictation state.
 */
#include "dictation/stt/stt_wire.hpp"

#include "core/clock.hpp"
#include "dictation/shared_state.hpp"

namespace vekora::dictation {

namespace {

// Accepts only integer JSON values. A missing key, a float or a negative number gives none.
std::optional<std::uint64_t> token_time(const Json& token, const char* key) {
  const auto it = token.find(key);
  if (it == token.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

bool is_non_empty_string(const Json& value) {
  return value.is_string() && !value.get_ref<const std::string&>().empty();
}

}  // namespace

std::string stt_url(std::string_view server_url, std::string_view auth_token) {
  std::string_view base = server_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://";
    url += base.substr(8);
  } else if (base.starts_with("http://")) {
    url = "ws://";
    url += base.substr(7);
  } else {
    url = base;
  }
  url += "/stt?token=";
  url += auth_token;
  return url;
}

// Describes mono 16-bit little-endian PCM at STT_SAMPLE_RATE, with endpoint detection and an 800
// ms endpoint delay, plus the context, terms and language hints from settings.
std::string stt_config_message(const SttSettings& settings) {
  Json general = Json::array();
  for (const auto& item : settings.context_general) {
    Json entry = Json::object();
    entry["key"] = item.key;
    entry["value"] = item.value;
    general.push_back(std::move(entry));
  }
  Json terms = Json::array();
  for (const auto& term : settings.terms) terms.push_back(term);
  Json hints = Json::array();
  for (const auto& hint : settings.language_hints) hints.push_back(hint);

  Json context = Json::object();
  context["general"] = std::move(general);
  context["terms"] = std::move(terms);
  Json message = Json::object();
  message["audio_format"] = "pcm_s16le";
  message["context"] = std::move(context);
  message["enable_endpoint_detection"] = true;
  message["language_hints"] = std::move(hints);
  message["language_hints_strict"] = settings.language_hints_strict;
  message["max_endpoint_delay_ms"] = 800;
  message["num_channels"] = 1;
  message["sample_rate"] = STT_SAMPLE_RATE;
  return compact_json(message);
}

// Writes each sample low byte first. Example: -2 is 0xFFFE as unsigned, giving FE then FF.
void append_pcm(std::vector<std::uint8_t>& out, std::span<const std::int16_t> samples) {
  const std::size_t start = out.size();
  out.resize(start + samples.size() * 2);
  std::uint8_t* p = out.data() + start;
  for (const std::int16_t sample : samples) {
    const auto bits = static_cast<std::uint16_t>(sample);
    *p++ = static_cast<std::uint8_t>(bits & 0xFF);
    *p++ = static_cast<std::uint8_t>(bits >> 8);
  }
}

// Unparsable text or a non-object yields an empty ServerText. Error fields are checked in a fixed
// order: "error" as a non-empty string or an object, then "error_message", then any non-null
// "error_code". An "error" of another type falls through to the next check.
ServerText read_server_text(std::string_view payload) {
  ServerText out;
  auto parsed = parse_json(payload);
  if (!parsed || !parsed->is_object()) return out;
  Json& message = *parsed;

  if (const auto it = message.find("error"); it != message.end()) {
    if (is_non_empty_string(*it)) {
      out.error = "STT error: " + it->get<std::string>();
      return out;
    }
    if (it->is_object()) {
      out.error = "STT error: " + compact_json(*it);
      return out;
    }
  }
  if (const auto it = message.find("error_message"); it != message.end() && is_non_empty_string(*it)) {
    out.error = "STT error: " + it->get<std::string>();
    return out;
  }
  if (const auto it = message.find("error_code"); it != message.end() && !it->is_null()) {
    out.error = "STT error_code: " + (is_non_empty_string(*it) ? it->get<std::string>() : compact_json(*it));
    return out;
  }
  if (const auto it = message.find("tokens"); it != message.end() && it->is_array()) {
    // Moved out of the local parse, not copied.
    out.tokens = std::move(*it);
  }
  if (const auto it = message.find("finished"); it != message.end() && it->is_boolean()) {
    out.finished = it->get<bool>();
  }
  return out;
}

ParsedTokens parse_tokens(const Json& tokens) {
  ParsedTokens out;
  // Skips non-objects, elements without string text, and the "<end>" and "<fin>" markers. A
  // missing or non-boolean is_final makes a token partial, and empty texts are kept.
  for (const auto& element : tokens) {
    if (!element.is_object()) continue;
    const auto text = element.find("text");
    if (text == element.end() || !text->is_string()) continue;
    const auto& value = text->get_ref<const std::string&>();
    if (value == "<end>" || value == "<fin>") continue;
    const auto is_final = element.find("is_final");
    const bool final = is_final != element.end() && is_final->is_boolean() && is_final->get<bool>();
    SttToken token{value, token_time(element, "start_ms"), token_time(element, "end_ms")};
    (final ? out.finals : out.partials).push_back(std::move(token));
  }
  return out;
}

std::string join_token_texts(const std::vector<SttToken>& tokens) {
  std::string text;
  for (const auto& token : tokens) text += token.text;
  return text;
}

std::optional<std::uint16_t> close_code_number(const std::optional<net::CloseFrame>& frame) {
  if (!frame) return std::nullopt;
  return frame->code;
}

std::optional<std::string> close_frame_text(const std::optional<net::CloseFrame>& frame) {
  if (!frame) return std::nullopt;
  // Example: reason "bye" with code 1000 gives "bye (1000)".
  return frame->reason + " (" + std::to_string(frame->code) + ")";
}

// Stores the current wall-clock milliseconds in the shared dictation state's LAST_VOICE_MS.
void mark_voice_now() { dictation_state().LAST_VOICE_MS.store(wall_clock_ms()); }

}  // namespace vekora::dictation
