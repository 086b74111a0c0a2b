/*
 * Tests for typing dictated text with simulated keystrokes. cut_words splits the text into pieces,
 * word_pauses gives the wait before each piece after the first, and type_text types those pieces
 * through a keyboard obtained from a TypingPlatform, sleeping between them under TYPING_LOCK.
 * RecordingPlatform records the typed texts, the requested pauses, and how many keyboards were
 * created, released and alive at once. A finish flag that is set makes type_text send everything
 * not yet typed in one operation.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dictation/typing/inject.hpp"
#include "support/recording_keyboard.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using Pieces = std::vector<std::string_view>;
using Pauses = std::vector<std::chrono::nanoseconds>;

// Joins n copies of word with single spaces. For example, 3 and "a" give "a a a", so 25 words make
// 24 pauses.
std::string repeat_words(int n, std::string_view word) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(word);
  return out;
}

// White space before the first word stays with that word. A trailing run of white space becomes a
// piece of its own. Tabs, CR LF, the ideographic space and the no-break space all count as
// separators, while a multi-byte emoji is never split.
TEST(CutWords, EachPieceAfterTheFirstBeginsWithTheWhiteSpaceBeforeItsWord) {
  const struct {
    std::string text;
    Pieces pieces;
  } cases[] = {
      {"", {}},
      {"단어", {"단어"}},
      {"안녕하세요 반가워", {"안녕하세요", " 반가워"}},
      {"  가 나  ", {"  가", " 나", "  "}},
      {"   ", {"   "}},
      {"a\tb\nc\r\nd", {"a", "\tb", "\nc", "\r\nd"}},
      {"한\u3000글\u00a0자", {"한", "\u3000글", "\u00a0자"}},  // Unicode white space, not only ASCII
      {"😀 🎉", {"😀", " 🎉"}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_words(c.text), c.pieces) << c.text;
}

// Each pause is 25 ms per character of the next piece's word, counted in characters rather than
// UTF-8 bytes: " 반가워" has 3, so 75 ms. When the sum exceeds 600 ms, every pause is scaled by 600
// divided by the sum. For example, 25 pauses of 25 ms total 625 ms, and each becomes 24 ms.
TEST(WordPauses, ArePerCharacterOfTheNextWordAndScaledToAtMostSixHundredMilliseconds) {
  const struct {
    std::string text;
    Pauses pauses;
  } cases[] = {
      {"단어", {}},
      {"안녕하세요 반가워", {75ms}},
      {"  가 나  ", {25ms, 25ms}},                // trailing blanks weigh 1
      {repeat_words(25, "a"), Pauses(24, 25ms)},  // exactly 0.6 s: not scaled
      {repeat_words(26, "a"), Pauses(25, 24ms)},  // 0.625 s scaled to 0.6 s
      // 29 pauses of weight 5: T = 3.625 s, each 125 ms × 0.6 / 3.625 = 20.689655 ms.
      {repeat_words(30, "abcde"), Pauses(29, 20'689'655ns)},
  };
  for (const auto& c : cases) {
    const auto pieces = cut_words(c.text);
    EXPECT_EQ(word_pauses(pieces), c.pauses) << c.text;
  }
  // Scaling truncates to whole nanoseconds: 29 × 20,689,655 ns is 599,999,995 ns, which is within
  // 30 ns of 0.6 s.
  const auto thirty = word_pauses(cut_words(repeat_words(30, "abcde")));
  std::chrono::nanoseconds total{};
  for (const auto p : thirty) total += p;
  EXPECT_NEAR(static_cast<double>(total.count()), 600e6, 30);
}

TEST(TypeText, TypesWordByWordWithThePausesBetween) {
  test::RecordingPlatform rec;
  std::atomic<bool> finish{false};
  // " 둘셋" has two characters and "\n넷" has one, hence 50 ms and then 25 ms. One keyboard is
  // created and released for the whole run.
  ASSERT_TRUE(type_text("하나 둘셋\n넷", finish, rec.platform()));
  EXPECT_EQ(rec.record->texts(), (std::vector<std::string>{"하나", " 둘셋", "\n넷"}));
  EXPECT_EQ(*rec.pauses, (Pauses{50ms, 25ms}));
  EXPECT_EQ(rec.record->created, 1);
  EXPECT_EQ(rec.record->released, 1);

  test::RecordingPlatform one;
  ASSERT_TRUE(type_text("단어", finish, one.platform()));
  EXPECT_EQ(one.record->texts(), std::vector<std::string>{"단어"});
  EXPECT_TRUE(one.pauses->empty());
}

TEST(TypeText, AnEmptyTextNeitherTakesTheLockNorCreatesASimulator) {
  test::RecordingPlatform rec;
  std::atomic<bool> finish{false};
  // The lock is held on the test thread, so an empty run that tried to take it would block, and
  // the 5 s wait would then report a timeout.
  std::unique_lock held(TYPING_LOCK);
  auto run = std::async(std::launch::async, [&] { return type_text("", finish, rec.platform()); });
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(run.get());
  EXPECT_EQ(rec.record->created, 0);
}

TEST(TypeText, FinishNowTypesTheRestInOneOperation) {
  std::atomic<bool> finish{true};
  test::RecordingPlatform before;
  // With finish already set, the whole text goes out as one operation and no pause is requested.
  ASSERT_TRUE(type_text("하나 둘 셋", finish, before.platform()));
  EXPECT_EQ(before.record->texts(), std::vector<std::string>{"하나 둘 셋"});
  EXPECT_TRUE(before.pauses->empty());

  // Set during the third pause: that pause is finished, then the rest goes at once.
  finish = false;
  test::RecordingPlatform during;
  auto platform = during.platform();
  // This sleep sets finish on its third call. The third pause still completes, and then " d  e "
  // is sent in one operation, trailing blank included.
  platform.sleep = [&, n = 0](std::chrono::nanoseconds d) mutable {
    during.pauses->push_back(d);
    if (++n == 3) finish = true;
  };
  ASSERT_TRUE(type_text("a b c d  e ", finish, platform));
  EXPECT_EQ(during.record->texts(), (std::vector<std::string>{"a", " b", " c", " d  e "}));
  EXPECT_EQ(during.pauses->size(), 3u);
}

TEST(TypeText, AFailingOperationEndsTheRunWithTheSimulatorsError) {
  test::RecordingPlatform rec;
  std::atomic<bool> finish{false};
  // sizeof minus one keeps the embedded NUL inside the string. The piece holding it fails after
  // "하나" and " 둘" have been typed, and the keyboard is still released.
  const std::string text("하나 둘 셋\0넷 다섯", sizeof("하나 둘 셋\0넷 다섯") - 1);
  const Status s = type_text(text, finish, rec.platform());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "the text contains a NUL character");
  EXPECT_EQ(rec.record->texts(), (std::vector<std::string>{"하나", " 둘"}));
  EXPECT_EQ(rec.record->released, 1);

  // When the platform cannot provide a keyboard, type_text returns that error message unchanged.
  TypingPlatform unavailable{[]() -> Result<std::unique_ptr<platform::KeyboardInput>> {
    return fail(Error("cannot open X display \":7\""));
  }};
  const Status none = type_text("글", finish, unavailable);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "cannot open X display \":7\"");
}

TEST(TypeText, ConcurrentRunsTypeOneAfterTheOtherWithOneSimulatorAtATime) {
  test::RecordingPlatform rec;
  auto platform = rec.platform();
  // A real 1 ms sleep makes the four runs overlap in time, so the checks below are meaningful.
  platform.sleep = [](std::chrono::nanoseconds) { std::this_thread::sleep_for(1ms); };
  std::atomic<bool> finish{false};
  const std::string a = repeat_words(10, "가나"), b = repeat_words(10, "xy");
  std::vector<std::future<Status>> runs;
  for (const std::string* text : {&a, &b, &a, &b}) {
    runs.push_back(std::async(std::launch::async, [&, text] { return type_text(*text, finish, platform); }));
  }
  for (auto& r : runs) EXPECT_TRUE(r.get());

  // most_alive of 1 shows that keyboards never coexisted. Each block of ten consecutive pieces
  // rebuilding one whole input shows that runs never interleaved: 4 runs × 10 words give 40
  // pieces.
  EXPECT_EQ(rec.record->most_alive, 1);
  const auto typed = rec.record->texts();
  ASSERT_EQ(typed.size(), 40u);
  for (std::size_t run = 0; run < 4; ++run) {
    std::string joined;
    for (std::size_t i = 0; i < 10; ++i) joined += typed[run * 10 + i];
    EXPECT_TRUE(joined == a || joined == b) << joined;
  }
}

}  // namespace
}  // namespace vekora::dictation
