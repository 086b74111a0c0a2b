/*
 * Splits release notes into display lines, stripping white space, urgent markers and bullets from
 * each, and detects the urgent marker on the first line.
 */
#include "services/release_notes.hpp"

#include "core/unicode.hpp"

namespace vekora::services {

namespace {

constexpr std::string_view BULLET = "\u2022";

std::string_view strip_bullets(std::string_view line) {
  for (;;) {
    // Only adjacent markers are removed: "-*x" gives "x", but "- * x" stops at the blank, which
    // leaves "* x" after the caller's trim.
    if (line.starts_with('-') || line.starts_with('*')) {
      line.remove_prefix(1);
    } else if (line.starts_with(BULLET)) {
      line.remove_prefix(BULLET.size());
    } else {
      return line;
    }
  }
}

std::string_view clean_line(std::string_view line) {
  line = unicode::trim(line);
  while (line.starts_with(URGENT_MARKER)) line.remove_prefix(URGENT_MARKER.size());
  line = strip_bullets(unicode::trim(line));
  return unicode::trim(line);
}

}  // namespace

std::vector<std::string> release_note_lines(std::string_view notes) {
  std::vector<std::string> lines;
  while (!notes.empty()) {
    const auto end = notes.find('\n');
    auto line = notes.substr(0, end);
    // The carriage return is removed only where a line feed follows it.
    if (end != notes.npos && line.ends_with('\r')) line.remove_suffix(1);
    if (const auto cleaned = clean_line(line); !cleaned.empty()) lines.emplace_back(cleaned);
    if (end == notes.npos) break;
    notes.remove_prefix(end + 1);
  }
  return lines;
}

bool is_urgent_release(std::string_view notes) {
  auto first = notes.substr(0, notes.find('\n'));
  // Here the carriage return is dropped even when no line feed follows.
  if (first.ends_with('\r')) first.remove_suffix(1);
  return unicode::trim_start(first).starts_with(URGENT_MARKER);
}

}  // namespace vekora::services
