// Unicode helpers over UTF-8 text: decoding, the White_Space property, trimming and case mapping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vekora::unicode {

// One decoded scalar value and the number of bytes it took. Invalid or truncated
// sequences decode as U+FFFD over one byte, so decoding always advances.
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Decoded decode_utf8(std::string_view text, std::size_t offset);

void append_utf8(std::string& out, char32_t code_point);

// Whether text is well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// text without White_Space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Nothing is left once White_Space is removed from both ends.
bool is_blank(std::string_view text);

// Number of Unicode scalar values.
std::size_t count_code_points(std::string_view text);

// Full (context-sensitive, length-changing) case mappings, independent of any locale.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace vekora::unicode
