/*
 * Decodes and encodes UTF-8 by hand, scans code points for White_Space trimming and counting, and
 * hands case mapping to ICU's root-locale full mappings. Every scan goes through decode_utf8,
 * whose invalid bytes advance by exactly one, so each loop ends even on malformed text.
 */
#include "core/unicode.hpp"

#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace vekora::unicode {

// Requires offset < text.size(), because the lead byte is read without a check.
Decoded decode_utf8(std::string_view text, std::size_t offset) {
  constexpr Decoded invalid{0xFFFD, 1, false};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const std::size_t left = text.size() - offset;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t length;
  char32_t cp;
  char32_t min;
  // The lead byte's high bits give the length and its low bits the start of the value; min is the
  // smallest value that length may encode, so C0 80 gives 0 < 0x80 and is rejected as overlong.
  if ((b0 & 0xE0) == 0xC0) { length = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { length = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { length = 4; cp = b0 & 0x07; min = 0x10000; }
  else return invalid;
  // A sequence cut off by the end of the text decodes as U+FFFD over one byte.
  if (left < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(i);
    if ((b & 0xC0) != 0x80) return invalid;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
  return {cp, length, true};
}

// Example: U+00E9 gives 0xE9 >> 6 = 3, so the lead byte is C3, and 0xE9 & 0x3F = 0x29, so the
// second byte is A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    // An invalid byte decodes as U+FFFD, which is not white space, so trimming stops at it.
    if (!is_white_space(d.code_point)) break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  // Walk forward, remembering where the last non-white-space character ended.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_utf8(text, i);
    i += d.length;
    // end marks the byte after the latest non-white character; all-white text leaves end at 0 and
    // gives an empty view.
    if (!is_white_space(d.code_point)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// trim_start alone suffices: if nothing remains after the leading white space, the whole text was
// white space.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  // Each invalid byte counts as one code point, since decoding advances one byte for it.
  for (std::size_t i = 0; i < text.size(); i += decode_utf8(text, i).length) ++n;
  return n;
}

namespace {
std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}
}  // namespace

std::string to_lower(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale gives the same mapping whatever locale the process runs in.
  return to_utf8(s.toLower(icu::Locale::getRoot()));
}

std::string to_upper(std::string_view text) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return to_utf8(s.toUpper(icu::Locale::getRoot()));
}

}  // namespace vekora::unicode
