/*
 * Pins the observable behaviour of the core helpers with gtest cases that share no state. It
 * covers how an error chain is joined into text and how a result keeps a value apart from an
 * error, also when that value is itself a status. It covers how wall-clock milliseconds clamp at
 * the epoch and differences saturate at zero, and how status codes, JSON and single floats are
 * rendered. It also covers how JSON parsing reports nesting past its depth limit. Each case builds
 * its inputs inline and compares them against literal strings, so any change in a helper's
 * formatting shows up as an exact mismatch.
 */
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/float_text.hpp"
#include "core/http_status.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vekora {
namespace {

TEST(Error, FullTextJoinsTheChainOutermostFirst) {
  const Error root("connection refused");
  // Each context() call wraps the error before it, so the last message added becomes message() and
  // the earlier ones become causes(), nearest first.
  const Error e = root.context("io error").context("failed to connect to STT server");
  EXPECT_EQ(e.message(), "failed to connect to STT server");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"io error", "connection refused"}));
  EXPECT_EQ(e.full_text(), "failed to connect to STT server: io error: connection refused");
  EXPECT_EQ(Error("alone").full_text(), "alone");
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 5;
  Result<int> bad = fail(Error("nope"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "nope");
  Status s;
  EXPECT_TRUE(s);
  Status f = fail(Error("x"));
  EXPECT_FALSE(f);
  // A result whose value is itself a result keeps the two apart.
  Result<Status, std::string> nested = Status();
  EXPECT_TRUE(nested && *nested);
  Result<Status, std::string> outer_fail = fail(std::string("join"));
  EXPECT_FALSE(outer_fail);
}

TEST(Clock, WallClockIsNeverBefore1970AndDifferencesSaturate) {
  using namespace std::chrono;
  // A time point 5000 ms before the epoch clamps to 0 instead of wrapping in the unsigned result.
  EXPECT_EQ(to_wall_clock_ms(system_clock::time_point(milliseconds(-5000))), 0u);
  EXPECT_EQ(to_wall_clock_ms(system_clock::time_point(milliseconds(1234))), 1234u);
  EXPECT_GT(wall_clock_ms(), 1'700'000'000'000u);
  EXPECT_EQ(elapsed_ms(1000, 1700), 700u);
  // A start later than the end gives 0, not a huge unsigned difference.
  EXPECT_EQ(elapsed_ms(1700, 1000), 0u);
}

TEST(Clock, UtcTimestampHasWholeSeconds) {
  using namespace std::chrono;
  // 2026-10-11T11:33:01.999Z
  const auto t = system_clock::time_point(milliseconds(1791718381999));
  // The .999 s fraction is dropped, not rounded up to the next second.
  EXPECT_EQ(utc_timestamp(t), "2026-10-11T11:33:01Z");
}

TEST(HttpStatus, TextHasCodeAndReasonPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(511), "511 Network Authentication Required");
  // Codes with no known reason phrase keep their number and get a placeholder text, even inside a
  // known class such as 2xx.
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

TEST(Json, CompactWithKeysInByteOrder) {
  Json j = {{"text", "안녕\n"}, {"system_prompt", ""}, {"Z", 1}, {"a/b", nullptr}, {"\xea\xb0\x80", true}};
  // Keys come out sorted by their bytes, so uppercase Z sorts before lowercase a and the multibyte
  // key comes last; non-ASCII text is written as is while the newline is escaped.
  EXPECT_EQ(compact_json(j), "{\"Z\":1,\"a/b\":null,\"system_prompt\":\"\",\"text\":\"안녕\\n\",\"가\":true}");
  EXPECT_EQ(json_string(std::string("\x01\"\\\t", 4)), "\"\\u0001\\\"\\\\\\t\"");
}

TEST(Json, NestingPastTheLimitFailsWhileParsingWithWhatCameBeforeKept) {
  const auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const auto objects = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 1; i < n; ++i) text += R"({"a":)";
    return text + "{}" + std::string(n - 1, '}');
  };
  for (const auto& at_limit : {arrays(MAX_JSON_DEPTH), objects(MAX_JSON_DEPTH)}) {
    const auto parsed = parse_json(at_limit);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(compact_json(*parsed), at_limit);
  }
  for (const auto& past : {arrays(MAX_JSON_DEPTH + 1), objects(MAX_JSON_DEPTH + 1)}) {
    const auto parsed = parse_json(past);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "JSON nested deeper than 256 levels");
  }

  Json before;
  // The depth fault stops parsing inside the 1000-deep array, yet the id member read before it
  // remains in the output object.
  EXPECT_FALSE(parse_json(R"({"id":7,"args":)" + arrays(1000) + "}", &before));
  EXPECT_EQ(before["id"], 7);
  // Other faults are the library's own words, and keep nothing.
  Json untouched;
  const auto broken = parse_json(R"({"id":7,"args":[})", &untouched);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("[json.exception.parse_error.101] ")) << broken.error();
  EXPECT_TRUE(untouched.is_null());
}

TEST(FloatText, ShortestRoundTripOfSingleFloats) {
  float level = 1.0f;
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    seen.push_back(shortest_float_json(level));
    level = level * 0.8f;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1.0", "0.8", "0.64000005", "0.512", "0.40960002"}));
  EXPECT_EQ(shortest_float_json(0.0f), "0.0");
  EXPECT_EQ(shortest_float_json(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(shortest_float_json(std::numeric_limits<float>::infinity()), "null");
}

}  // namespace
}  // namespace vekora
