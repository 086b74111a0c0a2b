// The speech server's text messages, one per line, through the reading and the period rules as
// a session runs them: nothing crashes, and the text that comes out is the final tokens' text
// with only periods added or removed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dictation/stt/period_rules.hpp"
#include "dictation/stt/stt_wire.hpp"

namespace {

std::string without_periods(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '.') out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora::dictation;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  PendingPeriod pending;
  std::string finals, typed;
  while (!input.empty()) {
    const auto line_end = input.find('\n');
    const auto message = input.substr(0, line_end);
    input = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    const ServerText read = read_server_text(message);
    if (!read.tokens) continue;
    const ParsedTokens tokens = parse_tokens(*read.tokens);
    if (auto resolved =
            resolve_pending_period(pending, tokens.partials.empty() ? nullptr : &tokens.partials[0])) {
      typed += resolved->text;
    }
    typed += apply_period_rules(pending, tokens.finals).text;
    finals += join_token_texts(tokens.finals);
    if (read.finished) break;
  }
  if (auto last = finish_pending_period(pending)) typed += last->text;
  if (without_periods(typed) != without_periods(finals)) std::abort();
  return 0;
}
