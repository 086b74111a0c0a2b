/*
 * Decides whether each sentence-final period from the recognizer is typed or dropped.
 * apply_period_rules strips a trailing "." from a final token and withholds it in PendingPeriod.
 * The withheld period is settled by the next non-empty final token, by the first partial token
 * (resolve_pending_period), by the server's finish (finish_pending_period), or by enough audio
 * passing with no token (fire_silence_period). Each settlement yields a PeriodDecision, which
 * format_period_decision renders as a log line. pending.last_char follows the last character sent
 * out, so a period right after !, a comma or ? is dropped at once.
 */
#include "dictation/stt/period_rules.hpp"

#include <string_view>

#include "core/unicode.hpp"

namespace vekora::dictation {

namespace {

// Lets std::visit take one lambda per alternative of a variant, each lambda contributing its call
// operator.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide: Overloaded{lambda...} takes its base types from the lambdas given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A "." directly after one of these is dropped: ! , ? and the ideographic and full-width commas.
bool is_period_dropping_punct(char32_t c) {
  return c == U'!' || c == U',' || c == U'?' || c == U'\u3001' || c == U'\uFF0C';
}

// The last scalar value of a non-empty text, decoded as the rest of the program decodes it.
char32_t last_code_point(std::string_view text) {
  // Stays 0 for an empty text; each caller passes text it has already checked to be non-empty.
  char32_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode_utf8(text, i);
    last = d.code_point;
    i += d.length;
  }
  return last;
}

bool starts_with_white_space(std::string_view text) {
  // An empty text counts as not starting with white space, which decide_period treats as attached.
  return !text.empty() && unicode::is_white_space(unicode::decode_utf8(text, 0).code_point);
}

}  // namespace

// Appends to out instead of returning, and gives every alternative its own fixed log text; the two
// gap variants add the gap in milliseconds.
void format_period_decision(const PeriodDecision& decision, std::string& out) {
  std::visit(Overloaded{
                 [&](const period::KeepGap& d) {
                   out += "마침표 유지(간격 ";
                   out += std::to_string(d.gap_ms);
                   out += "ms)";
                 },
                 [&](const period::DropGap& d) {
                   out += "마침표 삭제(간격 ";
                   out += std::to_string(d.gap_ms);
                   out += "ms)";
                 },
                 [&](const period::KeepSilence&) { out += "마침표 유지(무음)"; },
                 [&](const period::KeepEnd&) { out += "마침표 유지(종료)"; },
                 [&](const period::KeepAttached&) { out += "마침표 유지(글자에 붙음)"; },
                 [&](const period::KeepNoTime&) { out += "마침표 유지(시각 없음)"; },
                 [&](const period::DropAfterPunct&) { out += "마침표 삭제(부호 뒤)"; },
             },
             decision);
}

std::string period_decision_to_string(const PeriodDecision& decision) {
  std::string text;
  format_period_decision(decision, text);
  return text;
}

// Checks run in a fixed order: attached first, then missing times, then the gap. Example: the
// period ended at 1200 ms and the next token starts at 1350 ms, so the gap is 150; the period is
// dropped only if 150 is below PERIOD_GAP_MS.
PeriodDecision decide_period(const WithheldPeriod& withheld, const SttToken& next) {
  // A next token with no leading white space continues the text directly, so the period stays
  // whatever the timing.
  if (!starts_with_white_space(next.text)) return period::KeepAttached{};
  const auto* timed = std::get_if<TimedPeriod>(&withheld);
  // An UntimedPeriod, or a next token without start_ms, leaves nothing to measure.
  if (!timed || !next.start_ms) return period::KeepNoTime{};
  // Clamped to 0 when the next token starts at or before the period's end, so the unsigned
  // subtraction cannot wrap.
  const std::uint64_t gap = *next.start_ms > timed->end_ms ? *next.start_ms - timed->end_ms : 0;
  if (gap < PERIOD_GAP_MS) return period::DropGap{gap};
  return period::KeepGap{gap};
}

PeriodRulesOutput apply_period_rules(PendingPeriod& pending, const std::vector<SttToken>& finals) {
  PeriodRulesOutput out;
  for (const auto& token : finals) {
    const std::string_view text = token.text;
    if (text.empty()) continue;

    // A period withheld by an earlier token, possibly from an earlier batch, is settled before
    // this token's text is appended, so the "." lands between the two texts.
    if (pending.withheld) {
      const auto decision = decide_period(*pending.withheld, token);
      pending.withheld.reset();
      // Only DropGap leaves the period out; every other decision types it and still records the
      // decision.
      if (!std::holds_alternative<period::DropGap>(decision)) {
        out.text += '.';
        pending.last_char = U'.';
      }
      out.decisions.push_back(decision);
    }

    // A token that does not end in "." passes whole, and its last scalar becomes last_char.
    if (text.back() != '.') {
      out.text += text;
      pending.last_char = last_code_point(text);
      continue;
    }
    // A run of two or more dots at the end is not treated as a sentence period, so nothing is
    // withheld.
    if (text.size() >= 2 && text[text.size() - 2] == '.') {
      // An ellipsis or similar run passes through as it is.
      out.text += text;
      pending.last_char = U'.';
      continue;
    }
    // A lone "." token has no body, so last_char keeps the previous token's character. That is how
    // "Really?" followed by "." is caught below.
    if (text.size() > 1) {
      const auto body = text.substr(0, text.size() - 1);
      out.text += body;
      pending.last_char = last_code_point(body);
    }

    // Example: the body "Why?" leaves last_char '?', so the period is dropped now and nothing is
    // withheld. Otherwise the period waits, timed by end_ms when the token has one.
    if (pending.last_char && is_period_dropping_punct(*pending.last_char)) {
      out.decisions.push_back(period::DropAfterPunct{});
    } else if (token.end_ms) {
      pending.withheld = TimedPeriod{*token.end_ms};
    } else {
      pending.withheld = UntimedPeriod{};
    }
  }
  return out;
}

// A null or empty partial leaves a withheld period waiting. Otherwise the period is taken out
// first and settled against the partial, so it is never settled twice.
std::optional<PeriodResolution> resolve_pending_period(PendingPeriod& pending,
                                                       const SttToken* first_partial) {
  if (!first_partial || first_partial->text.empty()) return std::nullopt;
  const auto withheld = pending.withheld;
  pending.withheld.reset();
  if (!withheld) return std::nullopt;
  const auto decision = decide_period(*withheld, *first_partial);
  // A dropped period still returns a resolution, with empty text, so the caller can log the
  // decision.
  if (std::holds_alternative<period::DropGap>(decision)) return PeriodResolution{"", decision};
  pending.last_char = U'.';
  return PeriodResolution{".", decision};
}

// At the server's finish nothing follows, so a withheld period is always kept.
std::optional<PeriodResolution> finish_pending_period(PendingPeriod& pending) {
  const bool had_period = pending.withheld.has_value();
  pending.withheld.reset();
  if (!had_period) return std::nullopt;
  pending.last_char = U'.';
  return PeriodResolution{".", period::KeepEnd{}};
}

// Keeps a withheld period once the audio has run SILENCE_PERIOD_DELAY_MS past the period's end.
// Example: end_ms 4000 fires at any position of at least 4000 plus that delay.
bool fire_silence_period(PendingPeriod& pending, std::uint64_t audio_position_ms) {
  if (!pending.withheld) return false;
  // An untimed period counts the session's whole audio, not the audio since the period.
  const std::uint64_t since = std::visit(Overloaded{
                                             [](const UntimedPeriod&) -> std::uint64_t { return 0; },
                                             [](const TimedPeriod& p) { return p.end_ms; },
                                         },
                                         *pending.withheld);
  // A position before the period's end never fires, and this check keeps the subtraction from
  // wrapping.
  if (audio_position_ms < since || audio_position_ms - since < SILENCE_PERIOD_DELAY_MS) return false;
  pending.withheld.reset();
  pending.last_char = U'.';
  return true;
}

}  // namespace vekora::dictation
