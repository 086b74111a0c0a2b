/*
 * Table tests for the pure rules the session code applies: the silence countdown state, how
 * stream-end error texts are classified and which notice each gets, the pre-roll buffer's capacity
 * and order, the overlay's default position, and the JSON the overlay page receives. No runtime or
 * window is involved; each function is called with fixed inputs and its result compared.
 */
#include <gtest/gtest.h>

#include "dictation/session/overlay.hpp"
#include "dictation/session/pre_roll.hpp"
#include "dictation/session/silence.hpp"
#include "dictation/session/stream_end.hpp"

namespace vekora::dictation {
namespace {

TEST(Silence, StatesByTimeWithoutSpeech) {
  using K = SilenceState::Kind;
  struct Case {
    std::uint64_t silence;
    SilenceState expected;
  };
  // With the countdown from 25000 to 30000, seconds_left is the remaining time rounded up. At
  // 25999, 4.001 s remain, shown as 5. At 29999, 0.001 s remain, shown as 1. At 30000 the state is
  // Waiting.
  const Case cases[] = {
      {0, {K::Active, -1}},        {24999, {K::Active, -1}},   {25000, {K::Counting, 5}},
      {25999, {K::Counting, 5}},   {26000, {K::Counting, 4}},  {29000, {K::Counting, 1}},
      {29999, {K::Counting, 1}},   {30000, {K::Waiting, -1}},  {999999, {K::Waiting, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(silence_state_for(c.silence, 25000, 30000), c.expected) << c.silence;
  EXPECT_EQ(silence_key({K::Counting, 3}), "counting:3");
  // Keys come out alphabetically, seconds_left before state, and −1 marks no countdown.
  EXPECT_EQ(silence_json({K::Active, -1}), "{\"seconds_left\":-1,\"state\":\"active\"}");
}

TEST(StreamEnd, ClassifiedByCodesAndWordsInAnyCase) {
  struct Case {
    const char* text;
    EndKind kind;
  };
  // Matching ignores case (REVOKED, Blocked) and accepts a close code, HTTP 401 or a word; when a
  // text carries both, Auth wins.
  const Case cases[] = {
      {"STT websocket closed: code=4001 revoked (4001)", EndKind::Auth},
      {"failed to connect to STT server: HTTP error: 401 Unauthorized", EndKind::Auth},
      {"STT error: token REVOKED", EndKind::Auth},
      {"STT websocket closed: code=4001 blocked (4001)", EndKind::Auth},  // both: Auth first
      {"STT websocket closed: code=4004 account (4004)", EndKind::Blocked},
      {"STT error: Blocked", EndKind::Blocked},
      {"STT websocket closed unexpectedly", EndKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_stream_end(c.text), c.kind) << c.text;
}

TEST(StreamEnd, NoticeTable) {
  struct Case {
    EndKind kind;
    const char* text;
    bool connected;
    std::string notice;
    bool open_settings;
  };
  // The Other kind splits by its text and by whether the session had connected. A receive error
  // after connecting is a disconnect, and a connect failure before it cannot connect. Code 1011
  // and the upstream error are server problems, and the quota error ends as a start failure. Only
  // Auth asks to open settings.
  const Case cases[] = {
      {EndKind::Auth, "code=4001", false, std::string(NOTICE_LOGIN_EXPIRED), true},
      {EndKind::Blocked, "code=4004", true, notice_account_blocked(), false},
      {EndKind::Other, "STT websocket closed: code=1011 internal (1011)", true, std::string(NOTICE_SERVER_PROBLEM), false},
      {EndKind::Other, "STT error: Soniox upstream", false, std::string(NOTICE_SERVER_PROBLEM), false},
      {EndKind::Other, "STT websocket receive error: Operation timed out", true, std::string(NOTICE_DISCONNECTED), false},
      {EndKind::Other, "failed to connect to STT server: Connection refused", false, std::string(NOTICE_CANNOT_CONNECT), false},
      {EndKind::Other, "failed to connect to STT server: could not resolve to any address", false,
       std::string(NOTICE_CANNOT_CONNECT), false},
      {EndKind::Other, "STT error: quota", false, std::string(NOTICE_START_FAILED), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_end_notice(c.kind, c.text, c.connected), (StreamEndNotice{c.notice, c.open_settings})) << c.text;
  }
  // The blocked-account notice is built at run time, so it is checked by its fixed opening and a
  // phrase inside it.
  EXPECT_NE(notice_account_blocked().find("으로 문의해 주세요."), std::string::npos);
  EXPECT_EQ(notice_account_blocked().rfind("이용이 정지된 계정이에요. ", 0), 0u);
}

TEST(PreRoll, KeepsTheLatestAudioUpToItsCapacity) {
  PreRoll roll;
  // 200 chunks of 160 samples, each filled with its own index, so survivors can be identified by
  // their first sample.
  for (int i = 0; i < 200; ++i) roll.push(AudioChunk(160, static_cast<std::int16_t>(i)));
  // Capacity is 24000 samples, 150 such chunks; chunks 0 to 49 are dropped from the front, oldest
  // first.
  EXPECT_EQ(roll.chunks(), 150u);
  EXPECT_EQ(roll.samples(), 24000u);
  auto held = roll.take_all();
  ASSERT_EQ(held.size(), 150u);
  EXPECT_EQ(held.front()[0], 50);
  EXPECT_EQ(held.back()[0], 199);
  EXPECT_EQ(roll.samples(), 0u);
  roll.push(AudioChunk(100));
  // A chunk larger than the capacity evicts everything, itself included, so the roll ends empty
  // rather than over its limit.
  roll.push(AudioChunk(24001));  // alone larger than the capacity
  EXPECT_EQ(roll.chunks(), 0u);
  EXPECT_EQ(roll.samples(), 0u);
}

TEST(Overlay, DefaultPositionFromTheMonitorsLogicalWidth) {
  const platform::Monitor hidpi{{0, 0}, {1920, 1080}, 1.5};
  EXPECT_DOUBLE_EQ(overlay_default_position(hidpi, platform::PhysicalSize{480, 108}).x, 944.0);
  // With no readable outer size the overlay is taken as 320 logical wide, which gives the same
  // 944.
  EXPECT_DOUBLE_EQ(overlay_default_position(hidpi, std::nullopt).x, 944.0);  // unreadable: 320
  EXPECT_DOUBLE_EQ(overlay_default_position(hidpi, std::nullopt).y, 24.0);
  const platform::Monitor narrow{{100, 0}, {300, 200}, 1.0};
  // 300 − 320 − 16 would be negative, and the position is held at 0.
  EXPECT_DOUBLE_EQ(overlay_default_position(narrow, std::nullopt).x, 0.0);
  const platform::Monitor second{{1920, 0}, {1280, 800}, 1.0};  // the monitor's offset is not added
  // 1280 − 320 − 16 = 944 even though this monitor starts at x = 1920.
  EXPECT_DOUBLE_EQ(overlay_default_position(second, platform::PhysicalSize{320, 72}).x, 944.0);
}

TEST(Overlay, JsonForms) {
  // Keys stay in the order name, icon, opacity; a missing icon is null and quotes in the name are
  // escaped.
  EXPECT_EQ(serialize_overlay_state({"", std::nullopt, 100}), "{\"app_name\":\"\",\"app_icon\":null,\"opacity\":100}");
  EXPECT_EQ(serialize_overlay_state({"메모장 \"x\"", "data:image/png;base64,AA==", 40}),
            "{\"app_name\":\"메모장 \\\"x\\\"\",\"app_icon\":\"data:image/png;base64,AA==\",\"opacity\":40}");
  EXPECT_EQ(overlay_notice_json({"마이크", false}), "{\"action\":\"\",\"text\":\"마이크\"}");
  EXPECT_EQ(overlay_notice_json({"로그인", true}), "{\"action\":\"open_settings\",\"text\":\"로그인\"}");
}

}  // namespace
}  // namespace vekora::dictation
