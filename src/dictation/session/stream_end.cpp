/*
 * Sorts a stream's end text into auth, blocked or other by case-insensitive substring search, then
 * picks the user notice; for other ends the text and whether the connection had opened choose it.
 */
#include "dictation/session/stream_end.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/unicode.hpp"
#include "settings/settings.hpp"

namespace vekora::dictation {

namespace {
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}
}  // namespace

EndKind classify_stream_end(std::string_view end_text) {
  const std::string lower = unicode::to_lower(end_text);
  // Auth is tested before Blocked, so a text holding both "4001" and "blocked" counts as Auth.
  if (contains_any(lower, {"4001", "unauthorized", "revoked"})) return EndKind::Auth;
  if (contains_any(lower, {"4004", "blocked"})) return EndKind::Blocked;
  return EndKind::Other;
}

std::string notice_account_blocked() {
  return "이용이 정지된 계정이에요. " + std::string(settings::CONTACT_EMAIL) + "으로 문의해 주세요.";
}

StreamEndNotice stream_end_notice(EndKind kind, std::string_view end_text, bool connected) {
  switch (kind) {
    // Only the login notice asks to open settings.
    case EndKind::Auth: return {std::string(NOTICE_LOGIN_EXPIRED), true};
    case EndKind::Blocked: return {notice_account_blocked(), false};
    case EndKind::Other: break;
  }
  const std::string lower = unicode::to_lower(end_text);
  if (contains_any(lower, {"1011", "soniox"})) return {std::string(NOTICE_SERVER_PROBLEM), false};
  // Once connected, any other end reads as a disconnect; the network-failure words below only
  // matter when the handshake never succeeded.
  if (connected) return {std::string(NOTICE_DISCONNECTED), false};
  if (contains_any(lower, {"dns", "lookup", "resolve", "refused", "unreachable", "no route", "timed out", "timeout",
                           "network", "connect"})) {
    return {std::string(NOTICE_CANNOT_CONNECT), false};
  }
  return {std::string(NOTICE_START_FAILED), false};
}

}  // namespace vekora::dictation
