// Sentence periods in recognised text: a "." that ends a final token is withheld when it
// arrives and decided from what follows it (the next word's gap, punctuation before it, the
// silence after it, the end of the stream). Pure functions over a session's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vekora::dictation {

// A gap of at least this between a period and the next blank-led word keeps the period.
inline constexpr std::uint64_t PERIOD_GAP_MS = 800;
// Audio after a withheld period's end (or, untimed, since the session's start) that emits it.
inline constexpr std::uint64_t SILENCE_PERIOD_DELAY_MS = 1200;

// One recognised token of a server message; times in milliseconds of the session's audio.
struct SttToken {
  std::string text;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
  bool operator==(const SttToken&) const = default;
};

// The tokens of one message, each list in message order.
struct ParsedTokens {
  std::vector<SttToken> finals;
  std::vector<SttToken> partials;
  bool operator==(const ParsedTokens&) const = default;
};

// A withheld period whose token had no end time.
struct UntimedPeriod {
  bool operator==(const UntimedPeriod&) const = default;
};
// A withheld period whose token ended at end_ms.
struct TimedPeriod {
  std::uint64_t end_ms;
  bool operator==(const TimedPeriod&) const = default;
};
using WithheldPeriod = std::variant<UntimedPeriod, TimedPeriod>;

// The period state of one speech session.
struct PendingPeriod {
  std::optional<WithheldPeriod> withheld;
  // The last character placed in the final text ("." after an emitted period).
  std::optional<char32_t> last_char;
  bool operator==(const PendingPeriod&) const = default;
};

namespace period {
struct KeepGap {
  std::uint64_t gap_ms;
  bool operator==(const KeepGap&) const = default;
};
struct DropGap {
  std::uint64_t gap_ms;
  bool operator==(const DropGap&) const = default;
};
struct KeepSilence {
  bool operator==(const KeepSilence&) const = default;
};
struct KeepEnd {
  bool operator==(const KeepEnd&) const = default;
};
struct KeepAttached {
  bool operator==(const KeepAttached&) const = default;
};
struct KeepNoTime {
  bool operator==(const KeepNoTime&) const = default;
};
struct DropAfterPunct {
  bool operator==(const DropAfterPunct&) const = default;
};
}  // namespace period

// What was done with a withheld or arriving period.
using PeriodDecision = std::variant<period::KeepGap, period::DropGap, period::KeepSilence, period::KeepEnd,
                                    period::KeepAttached, period::KeepNoTime, period::DropAfterPunct>;

// Appends the decision's log text to out.
void format_period_decision(const PeriodDecision& decision, std::string& out);
std::string period_decision_to_string(const PeriodDecision& decision);

struct PeriodRulesOutput {
  std::string text;
  std::vector<PeriodDecision> decisions;  // in the order taken
};

// Runs the final tokens of one message through the rules; a period the last token withholds
// stays in pending.
PeriodRulesOutput apply_period_rules(PendingPeriod& pending, const std::vector<SttToken>& finals);

// Decides a withheld period against the token that follows it: KeepGap, DropGap, KeepAttached
// or KeepNoTime.
PeriodDecision decide_period(const WithheldPeriod& withheld, const SttToken& next);

// A withheld period's outcome: "." when emitted, empty when dropped.
struct PeriodResolution {
  std::string text;
  PeriodDecision decision;
  bool operator==(const PeriodResolution&) const = default;
};

// Decides a withheld period against the first partial token of a message. Nothing without a
// partial, or when its text is empty (the period stays withheld).
std::optional<PeriodResolution> resolve_pending_period(PendingPeriod& pending, const SttToken* first_partial);

// At the end of the stream: "." with KeepEnd when a period was withheld.
std::optional<PeriodResolution> finish_pending_period(PendingPeriod& pending);

// The silence rule at the session's audio position: true when the withheld period fires
// (KeepSilence, "." goes out on its own); pending is then updated.
bool fire_silence_period(PendingPeriod& pending, std::uint64_t audio_position_ms);

}  // namespace vekora::dictation
