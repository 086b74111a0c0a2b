/*
 * Tests for the speech-to-text wire helpers: building the WebSocket address from a server address
 * and token, packing audio samples into bytes, reading the server's JSON messages and token lists,
 * describing close frames, and stamping the moment voice was last heard. The table-driven tests
 * run every row through the function and stream the input into the failure message, so a failing
 * row names itself. The last test changes shared dictation state, so it first writes a small value
 * and then brackets the new stamp between two wall-clock readings.
 */
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "dictation/shared_state.hpp"
#include "dictation/stt/stt_wire.hpp"

namespace vekora::dictation {
namespace {

// The rows set out the rules. Lowercase http becomes ws and lowercase https becomes wss, but
// "HTTPS" and "Http" are left unchanged, so the scheme match is case-sensitive. wss is kept as it
// is. All trailing slashes are trimmed before "/stt" is added, so "//" ends in a single slash. The
// token is appended without any escaping. An empty server address gives just the path and query.
TEST(SttWire, UrlFromServerAddressAndToken) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://stt.example.com//", "tok", "wss://stt.example.com/stt?token=tok"},
      {"http://127.0.0.1:8080", "tok", "ws://127.0.0.1:8080/stt?token=tok"},
      {"wss://stt.example.com/", "tok", "wss://stt.example.com/stt?token=tok"},
      {"HTTPS://stt.example.com", "tok", "HTTPS://stt.example.com/stt?token=tok"},
      {"Http://x", "tok", "Http://x/stt?token=tok"},
      {"https://x/base/", "a+b/c=&d?#%20 ", "wss://x/base/stt?token=a+b/c=&d?#%20 "},
      {"", "t", "/stt?token=t"},
  };
  for (const auto& [server, token, url] : cases) EXPECT_EQ(stt_url(server, token), url) << server;
}

// The byte already in out is kept, and each sample is appended as two bytes with the low byte
// first. For example, -2 gives FE FF, 0x1234 gives 34 12 and INT16_MIN gives 00 80.
TEST(SttWire, PcmIsLittleEndian) {
  std::vector<std::uint8_t> out{0xAA};
  const std::int16_t samples[] = {1, -2, 0x1234, INT16_MIN};
  append_pcm(out, samples);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80}));
}

// When the error field is a non-empty string, it wins and the tokens are not reported, even if
// they are present. An object under error is printed as JSON with its keys sorted. An empty error
// string falls back to error_message. An array or false under error, and a non-string
// error_message, are ignored. Any non-null error_code counts: an empty string is printed quoted, a
// plain string is printed bare. finished counts only as boolean true, and tokens counts only as an
// array. A non-object top level, invalid JSON or an empty payload gives an empty result.
TEST(SttWire, ServerTextsInTheirOrderOfTests) {
  struct Case {
    const char* payload;
    std::optional<std::string> error;
    bool tokens;
    bool finished;
  };
  const Case cases[] = {
      {R"({"error":"quota exceeded","tokens":[{"text":"a"}]})", "STT error: quota exceeded", false, false},
      {R"({"error":{"z":1,"a":"한"}})", R"(STT error: {"a":"한","z":1})", false, false},
      {R"({"error":"","error_message":"bad audio"})", "STT error: bad audio", false, false},
      {R"({"error":null,"error_message":"","tokens":[]})", std::nullopt, true, false},
      {R"({"error":[1],"error_message":7,"finished":true})", std::nullopt, false, true},
      {R"({"error":false,"error_code":null,"finished":true})", std::nullopt, false, true},
      {R"({"error_code":0})", "STT error_code: 0", false, false},
      {R"({"error_code":""})", R"(STT error_code: "")", false, false},
      {R"({"error_code":"E42"})", "STT error_code: E42", false, false},
      {R"({"error_code":{"n":1}})", R"(STT error_code: {"n":1})", false, false},
      {R"({"error_code":null,"finished":true})", std::nullopt, false, true},
      {R"({"tokens":[],"finished":true})", std::nullopt, true, true},
      {R"({"tokens":{},"finished":"true"})", std::nullopt, false, false},
      {R"({"finished":1})", std::nullopt, false, false},
      {R"({"finished":false})", std::nullopt, false, false},
      {R"([{"finished":true}])", std::nullopt, false, false},
      {"not json", std::nullopt, false, false},
      {"", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const auto text = read_server_text(c.payload);
    EXPECT_EQ(text.error, c.error) << c.payload;
    EXPECT_EQ(text.tokens.has_value(), c.tokens) << c.payload;
    EXPECT_EQ(text.finished, c.finished) << c.payload;
  }
}

// Entries that are not objects, or whose text is not a string, are dropped, and so are the "<end>"
// and "<fin>" markers. An empty text is kept. Only boolean true for is_final makes a token final,
// so the string "true" leaves it partial. A time is kept only when it is a non-negative integer:
// 1.5, -3, "600" and 1000.0 are all dropped, while 2^64-1 survives as UINT64_MAX.
TEST(SttWire, ParseTokensKeepsWordsAndValidTimes) {
  const Json tokens = Json::parse(R"([
    {"text":"안녕","is_final":true,"start_ms":0,"end_ms":480},
    {"text":"<end>","is_final":true},
    {"text":"<fin>"},
    "not an object",
    {"is_final":true,"start_ms":1},
    {"text":7,"is_final":true},
    {"text":"","is_final":true},
    {"text":" 하","is_final":"true","start_ms":1.5,"end_ms":-3},
    {"text":" 세","start_ms":"600","end_ms":900},
    {"text":"요.","is_final":true,"start_ms":1000.0,"end_ms":18446744073709551615}
  ])");
  const ParsedTokens expected{
      {{"안녕", 0, 480}, {"", std::nullopt, std::nullopt}, {"요.", std::nullopt, UINT64_MAX}},
      {{" 하", std::nullopt, std::nullopt}, {" 세", std::nullopt, 900}},
  };
  EXPECT_EQ(parse_tokens(tokens), expected);
  // The texts are joined with no separator added, so the leading spaces of " 하" and " 세" make up
  // the gaps.
  EXPECT_EQ(join_token_texts(expected.partials), " 하 세");
}

// Without a frame, both helpers give nothing. With a frame, the text is the reason followed by the
// code in parentheses, so an empty reason leaves a leading space.
TEST(SttWire, CloseFrameTexts) {
  EXPECT_EQ(close_code_number(std::nullopt), std::nullopt);
  EXPECT_EQ(close_frame_text(std::nullopt), std::nullopt);
  const net::CloseFrame frame{4001, "token revoked"};
  EXPECT_EQ(close_code_number(frame), 4001);
  EXPECT_EQ(close_frame_text(frame), "token revoked (4001)");
  EXPECT_EQ(close_frame_text(net::CloseFrame{1011, ""}), " (1011)");
}

TEST(SttWire, MarkVoiceNowMovesLastVoiceToNow) {
  // The value 1 is far in the past, so a stamp that failed to move would fail the lower bound.
  dictation_state().LAST_VOICE_MS = 1;
  const auto before = wall_clock_ms();
  mark_voice_now();
  EXPECT_GE(dictation_state().LAST_VOICE_MS.load(), before);
  EXPECT_LE(dictation_state().LAST_VOICE_MS.load(), wall_clock_ms());
}

}  // namespace
}  // namespace vekora::dictation
