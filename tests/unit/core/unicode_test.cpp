/*
 * Checks the Unicode text helpers against fixed cases: which code points count as white space, and
 * the trim and blank tests built on that set. It also checks UTF-8 counting, validation and
 * encoding, and case mapping that may change a string's length and does not depend on the process
 * locale.
 */
#include <gtest/gtest.h>

#include "core/unicode.hpp"

namespace vekora::unicode {
namespace {

TEST(WhiteSpace, ExactlyTheUnicodeProperty) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                             0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Zero-width and formatting characters such as U+200B, U+180E and U+FEFF are excluded even
  // though they often render as nothing.
  const char32_t not_spaces[] = {0x08, 0x0E, 0x1F, 0x200B, 0x180E, 0xFEFF, 0x2060, 'a', 0xAC00};
  for (char32_t c : not_spaces) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n a b \n", "a b"},
      {"\u3000\u00a0https://x/\u2003", "https://x/"},
      {"\u200bzero-width stays\u200b", "\u200bzero-width stays\u200b"},
      {"한국어 ", "한국어"},
  };
  // Trimming uses the same property as is_white_space, so zero-width characters at the ends
  // survive.
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank(" \u3000\n"));
  EXPECT_FALSE(is_blank(" x "));
}

TEST(Utf8, DecodesAndValidates) {
  EXPECT_EQ(count_code_points("가나다abc😀"), 7u);
  EXPECT_TRUE(is_valid_utf8("가😀"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xe1\x84"));      // truncated
  std::string out;
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xAC00);
  EXPECT_EQ(out, "😀가");
}

TEST(CaseMapping, FullMappingsIndependentOfLocale) {
  EXPECT_EQ(to_lower("KO"), "ko");
  EXPECT_EQ(to_lower("ÀÉ İ"), "àé i̇");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδο\u03c2");  // final sigma
  // Full mapping turns the single sharp s into the two capitals SS.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("STT websocket closed: code=4001 Unauthorized (4001)"),
            "stt websocket closed: code=4001 unauthorized (4001)");
  EXPECT_EQ(to_lower("한국어"), "한국어");
}

}  // namespace
}  // namespace vekora::unicode
