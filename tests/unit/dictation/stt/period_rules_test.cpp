/*
 * Tests the period rules for transcript tokens. A sentence-final period is withheld in
 * PendingPeriod and later kept or dropped depending on what follows, and each choice is reported
 * as a PeriodDecision. apply_period_rules handles final tokens, resolve_pending_period lets the
 * first partial decide, finish_pending_period emits a withheld period at the end,
 * fire_silence_period keeps it after enough audio, and the log formatters turn decisions into
 * text. PendingPeriod also carries the last emitted character, which decides a period arriving in
 * a later token.
 */
#include <gtest/gtest.h>

#include "dictation/stt/period_rules.hpp"

namespace vekora::dictation {
namespace {

using namespace period;

// Start and end are token times in ms, and either may be absent.
SttToken tok(std::string text, std::optional<std::uint64_t> start = std::nullopt,
             std::optional<std::uint64_t> end = std::nullopt) {
  return SttToken{std::move(text), start, end};
}

// The default last character is the one that ends word, the word before the period.
PendingPeriod timed(std::uint64_t end_ms, std::optional<char32_t> last = U'd') {
  return PendingPeriod{TimedPeriod{end_ms}, last};
}
PendingPeriod untimed(std::optional<char32_t> last = U'd') { return PendingPeriod{UntimedPeriod{}, last}; }

struct RulesCase {
  const char* name;
  PendingPeriod before;
  std::vector<SttToken> finals;
  std::string text;
  std::vector<PeriodDecision> decisions;
  PendingPeriod after;
};

// Gap rules the table traces: after a blank, the gap is start − period end. Under 800 ms the
// period is dropped (1500 − 1000 = 500), and from 800 on it is kept. A start before the end counts
// as 0, and a letter or digit straight after keeps it. A missing start or an untimed period keeps
// it with KeepNoTime, and U+3000 and U+00A0 count as blanks.
TEST(PeriodRules, FinalTokensTable) {
  // Other rows: a period right after one of the five marks !, ?, comma, U+3001 or U+FF0C is
  // dropped, even when it arrives as a separate token. An ellipsis or a period inside a token
  // passes. A lone period after a withheld one emits the first and is withheld in turn.
  const RulesCase cases[] = {
      {"a word and one period is withheld with its end time",
       {},
       {tok("word.", 0, 1000)},
       "word",
       {},
       timed(1000)},
      {"a period without an end time is withheld untimed", {}, {tok("word.")}, "word", {}, untimed()},
      {"a blank-led word within 800 ms drops it",
       timed(1000),
       {tok(" next", 1500, 1900)},
       " next",
       {DropGap{500}},
       {std::nullopt, U't'}},
      {"a gap of exactly 800 ms keeps it",
       timed(1000),
       {tok(" next", 1800)},
       ". next",
       {KeepGap{800}},
       {std::nullopt, U't'}},
      {"a start before the end counts as no gap",
       timed(1000),
       {tok(" next", 900)},
       " next",
       {DropGap{0}},
       {std::nullopt, U't'}},
      {"a letter right after keeps it",
       timed(1000),
       {tok("next", 1100)},
       ".next",
       {KeepAttached{}},
       {std::nullopt, U't'}},
      {"a digit right after keeps it",
       timed(1000),
       {tok("5", 1100)},
       ".5",
       {KeepAttached{}},
       {std::nullopt, U'5'}},
      {"a blank-led word without a start time keeps it",
       timed(1000),
       {tok(" next")},
       ". next",
       {KeepNoTime{}},
       {std::nullopt, U't'}},
      {"a blank-led word after an untimed period keeps it",
       untimed(),
       {tok(" next", 1100)},
       ". next",
       {KeepNoTime{}},
       {std::nullopt, U't'}},
      {"U+3000 counts as blank",
       timed(1000),
       {tok("\u3000다음", 1200)},
       "\u3000다음",
       {DropGap{200}},
       {std::nullopt, U'음'}},
      {"U+00A0 counts as blank",
       timed(1000),
       {tok("\u00a0next", 2000)},
       ".\u00a0next",
       {KeepGap{1000}},
       {std::nullopt, U't'}},
      {"an empty token between decides nothing",
       timed(1000),
       {tok("", 1100, 1200), tok(" next", 1300)},
       " next",
       {DropGap{300}},
       {std::nullopt, U't'}},
      {"two sentences: the first decided by the second, the second withheld",
       {},
       {tok("하나.", 0, 1000), tok(" 둘.", 1200, 2000)},
       "하나 둘",
       {DropGap{200}},
       {TimedPeriod{2000}, U'둘'}},
      {"an ellipsis passes whole and withholds nothing",
       {},
       {tok("음...", 0, 500)},
       "음...",
       {},
       {std::nullopt, U'.'}},
      {"periods inside a token pass", {}, {tok("v1.2", 0, 500)}, "v1.2", {}, {std::nullopt, U'2'}},
      {"after ! the period is dropped",
       {},
       {tok("와!.", 0, 500)},
       "와!",
       {DropAfterPunct{}},
       {std::nullopt, U'!'}},
      {"after ? the period is dropped", {}, {tok("왜?.")}, "왜?", {DropAfterPunct{}}, {std::nullopt, U'?'}},
      {"after , the period is dropped", {}, {tok("a,.")}, "a,", {DropAfterPunct{}}, {std::nullopt, U','}},
      {"after U+3001 the period is dropped",
       {},
       {tok("a\u3001.")},
       "a\u3001",
       {DropAfterPunct{}},
       {std::nullopt, U'\u3001'}},
      {"after U+FF0C the period is dropped",
       {},
       {tok("네\uff0c.")},
       "네\uff0c",
       {DropAfterPunct{}},
       {std::nullopt, U'\uff0c'}},
      {"after ; it is withheld: only five marks count", {}, {tok("a;.")}, "a;", {}, {UntimedPeriod{}, U';'}},
      {"a lone period after a question mark is dropped",
       {},
       {tok("왜?"), tok(".")},
       "왜?",
       {DropAfterPunct{}},
       {std::nullopt, U'?'}},
      {"a lone period at the start of a session is withheld",
       {},
       {tok(".", 0, 300)},
       "",
       {},
       timed(300, std::nullopt)},
      {"a lone period after a withheld one emits the first and withholds itself",
       timed(1000),
       {tok(".", 1100, 1200)},
       ".",
       {KeepAttached{}},
       timed(1200, U'.')},
  };
  for (const auto& c : cases) {
    // Copied per case because apply_period_rules updates the pending state in place.
    PendingPeriod pending = c.before;
    const auto out = apply_period_rules(pending, c.finals);
    EXPECT_EQ(out.text, c.text) << c.name;
    EXPECT_EQ(out.decisions, c.decisions) << c.name;
    // After a decision the period slot is empty and only the last emitted character remains.
    EXPECT_EQ(pending, c.after) << c.name;
  }
}

TEST(PeriodRules, TheFirstPartialDecidesAWithheldPeriod) {
  struct Case {
    PendingPeriod before;
    std::optional<SttToken> partial;
    std::optional<PeriodResolution> result;
    PendingPeriod after;
  };
  // 1300 − 1000 = 300 drops the period and emits nothing; 1900 − 1000 = 900 keeps it and emits a
  // period, which becomes the last character. The partial itself is not consumed, so its text
  // never becomes the last character.
  const Case cases[] = {
      {timed(1000), tok(" 그", 1300), PeriodResolution{"", DropGap{300}}, {std::nullopt, U'd'}},
      {timed(1000), tok(" 그", 1900), PeriodResolution{".", KeepGap{900}}, {std::nullopt, U'.'}},
      {untimed(), tok("그"), PeriodResolution{".", KeepAttached{}}, {std::nullopt, U'.'}},
      {timed(1000), tok("", 1300), std::nullopt, timed(1000)},  // an empty partial leaves it withheld
      {timed(1000), std::nullopt, std::nullopt, timed(1000)},
      {PendingPeriod{std::nullopt, U'x'}, tok(" 그", 1300), std::nullopt, {std::nullopt, U'x'}},
  };
  for (const auto& c : cases) {
    PendingPeriod pending = c.before;
    // The partial goes in by pointer, and null means none has arrived, which leaves the period
    // withheld.
    EXPECT_EQ(resolve_pending_period(pending, c.partial ? &*c.partial : nullptr), c.result);
    EXPECT_EQ(pending, c.after);
  }
}

TEST(PeriodRules, FinishedEmitsAWithheldPeriodOnly) {
  PendingPeriod pending = untimed(U'a');
  EXPECT_EQ(finish_pending_period(pending), (PeriodResolution{".", KeepEnd{}}));
  EXPECT_EQ(pending, (PendingPeriod{std::nullopt, U'.'}));
  // With nothing withheld, a second finish emits nothing and leaves the state unchanged.
  EXPECT_EQ(finish_pending_period(pending), std::nullopt);
  EXPECT_EQ(pending, (PendingPeriod{std::nullopt, U'.'}));
}

TEST(PeriodRules, SilenceFiresAfter1200MsOfAudio) {
  // Timed: 1.2 s of audio after the period's end.
  PendingPeriod pending = timed(5000, U'a');
  // 6199 − 5000 = 1199 ms is one short of the 1200 needed; 6200 reaches it.
  EXPECT_FALSE(fire_silence_period(pending, 6199));
  EXPECT_EQ(pending, timed(5000, U'a'));
  EXPECT_TRUE(fire_silence_period(pending, 6200));
  EXPECT_EQ(pending, (PendingPeriod{std::nullopt, U'.'}));
  // Once fired, nothing is pending, so later positions fire nothing.
  EXPECT_FALSE(fire_silence_period(pending, 99999));

  // Untimed: the session's whole audio counts, not the audio since the period.
  pending = untimed();
  // An untimed period measures from position 0, so the threshold is the position itself.
  EXPECT_FALSE(fire_silence_period(pending, 1199));
  EXPECT_TRUE(fire_silence_period(pending, 1200));

  // A period that ends later than the position never underflows into firing.
  pending = timed(UINT64_MAX);
  // Unsigned subtraction wrapping below zero would look like a huge gap, so the rule must report
  // no firing here.
  EXPECT_FALSE(fire_silence_period(pending, 7000));
}

TEST(PeriodRules, DecisionLogTexts) {
  // Gaps print as plain digits, 1234567 with no separators; the other decisions name their reason
  // in parentheses.
  const std::pair<PeriodDecision, std::string> cases[] = {
      {KeepGap{1234567}, "마침표 유지(간격 1234567ms)"},
      {DropGap{0}, "마침표 삭제(간격 0ms)"},
      {KeepSilence{}, "마침표 유지(무음)"},
      {KeepEnd{}, "마침표 유지(종료)"},
      {KeepAttached{}, "마침표 유지(글자에 붙음)"},
      {KeepNoTime{}, "마침표 유지(시각 없음)"},
      {DropAfterPunct{}, "마침표 삭제(부호 뒤)"},
  };
  // Each decision is checked twice: as a returned string and appended to an existing line, which
  // must keep its prefix.
  for (const auto& [decision, text] : cases) {
    EXPECT_EQ(period_decision_to_string(decision), text);
    std::string line = "> ";
    format_period_decision(decision, line);
    EXPECT_EQ(line, "> " + text);
  }
}

}  // namespace
}  // namespace vekora::dictation
