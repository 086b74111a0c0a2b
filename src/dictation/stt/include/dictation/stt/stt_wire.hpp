// The speech server's wire formats: the address, the configuration message, PCM bytes, and
// how the server's text and close messages are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "core/json.hpp"
#include "dictation/stt/period_rules.hpp"
#include "net/ws_connection.hpp"

namespace vekora::dictation {

// 100 ms of 16 kHz mono 16-bit audio: a PCM frame is sent once the buffer holds this much.
inline constexpr std::size_t PCM_FRAME_BYTES = 3200;
// 300 ms of silence sent before the end-of-audio marker.
inline constexpr std::size_t END_PADDING_BYTES = 9600;
inline constexpr std::uint32_t STT_SAMPLE_RATE = 16000;

// What one speech session needs from the dictation's configuration.
struct SttSettings {
  std::string server_url;
  std::string auth_token;
  std::vector<std::string> terms;
  std::vector<GeneralItem> context_general;
  std::vector<std::string> language_hints;  // lower-cased
  bool language_hints_strict = false;       // true exactly when there is one hint
};

// The server address with every trailing "/" removed, "https://" turned into "wss://" (or
// "http://" into "ws://"; both case-sensitive), then "/stt?token=" and the token as it is.
std::string stt_url(std::string_view server_url, std::string_view auth_token);

// The configuration message: compact JSON, keys in byte order.
std::string stt_config_message(const SttSettings& settings);

// Appends samples as little-endian 16-bit bytes.
void append_pcm(std::vector<std::uint8_t>& out, std::span<const std::int16_t> samples);

// What one text message of the server asks for; all empty for a text that is not a JSON
// object.
struct ServerText {
  std::optional<std::string> error;  // ends the session with this message
  std::optional<Json> tokens;        // a "tokens" array
  bool finished = false;             // "finished" is true
};
ServerText read_server_text(std::string_view payload);

// The tokens of a "tokens" array: elements without a string "text", and the "<end>" and
// "<fin>" markers, are left out; times only when they are non-negative integers.
ParsedTokens parse_tokens(const Json& tokens);

// The texts one after another, nothing between them.
std::string join_token_texts(const std::vector<SttToken>& tokens);

// None without a close frame, else its code.
std::optional<std::uint16_t> close_code_number(const std::optional<net::CloseFrame>& frame);
// None without a close frame, else "{reason} ({code})".
std::optional<std::string> close_frame_text(const std::optional<net::CloseFrame>& frame);

// Recognised speech counts as voice: LAST_VOICE_MS becomes now.
void mark_voice_now();

}  // namespace vekora::dictation
