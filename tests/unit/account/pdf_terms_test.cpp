/*
 * Checks how terms documents are read: strict base64 decoding, cutting text after a number of
 * Unicode scalar values, taking the strings out of a JSON answer, extracting PDF text with clear
 * failures for damaged or password-protected files, decoding a body by its charset, and the error
 * text for bodies that are not usable JSON.
 */
#include "account/pdf_terms.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/response_text.hpp"
#include "support/pdf_fixture.hpp"

namespace vekora::account {
namespace {

// "+/+/" covers both symbols of the standard alphabet; the offset in the error message is the byte
// index of the line break.
TEST(DecodeBase64Strict, AcceptsOnlyCanonicalStandardBase64) {
  EXPECT_EQ(decode_base64_strict("").value(), "");
  EXPECT_EQ(decode_base64_strict("TWFu").value(), "Man");
  EXPECT_EQ(decode_base64_strict("TWE=").value(), "Ma");
  EXPECT_EQ(decode_base64_strict("TQ==").value(), "M");
  EXPECT_EQ(decode_base64_strict("+/+/").value(), "\xfb\xff\xbf");
  const char* bad[] = {
      "TWFu\nTWFu",  // a line break
      "TWE",         // padding missing
      "TQ",          // padding missing
      "TR==",        // set bits after the last byte
      "TWF=",        // set bits after the last byte
      "TQ===",       // too much padding
      "T=Q=",        // padding inside
      "-_-_",        // the URL-safe alphabet
      "TWFu ",       // white space
      "data:application/pdf;base64,TWFu",
  };
  for (const char* text : bad) EXPECT_FALSE(decode_base64_strict(text)) << text;
  EXPECT_EQ(decode_base64_strict("TWFu\nTWFu").error(), "invalid character at offset 4");
}

// 12,001 three-byte characters are cut to 36,000 bytes, that is 12,000 characters times 3, so
// TERMS_DOCUMENT_MAX_CHARS keeps 12,000 scalar values; the four-byte emoji also counts as one.
TEST(FirstScalarValues, CountsScalarValuesNotBytes) {
  std::string korean;
  for (int i = 0; i < 12'001; ++i) korean += "가";
  const auto head = first_scalar_values(korean, TERMS_DOCUMENT_MAX_CHARS);
  EXPECT_EQ(head.size(), 36'000u);
  EXPECT_EQ(first_scalar_values("a😀b", 2), "a😀");
  EXPECT_EQ(first_scalar_values("short", 12'000), "short");
  EXPECT_EQ(first_scalar_values("", 3), "");
}

// Non-string elements are skipped, and any shape other than an object whose "terms" is an array
// gives an empty list.
TEST(TermsFromAnswer, TakesTheStringElementsOfTermsInOrder) {
  EXPECT_THAT(terms_from_answer(Json::parse(R"({"terms":["a",1,null,"b",{"c":1},"c"]})")),
              testing::ElementsAre("a", "b", "c"));
  for (const char* other :
       {R"({})", R"({"terms":"a"})", R"({"terms":{"a":1}})", R"(["a"])", R"("a")", "null"}) {
    EXPECT_TRUE(terms_from_answer(Json::parse(other)).empty()) << other;
  }
}

// test::text_pdf builds the PDF in memory with one page per string; the find() comparison checks
// that pages come out in order.
TEST(PdfText, ReadsEveryPageInMemory) {
  auto text = pdf_text(test::text_pdf({"Hello terms", "Second page"}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_THAT(*text, testing::HasSubstr("Hello terms"));
  EXPECT_THAT(*text, testing::HasSubstr("Second page"));
  EXPECT_LT(text->find("Hello"), text->find("Second"));
}

// Only spaces, line breaks and form feeds may come out, since page breaks can be written even when
// a page has no text.
TEST(PdfText, ADocumentWithoutTextGivesEmptyText) {
  auto text = pdf_text(test::text_pdf({""}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->find_first_not_of(" \n\r\f"), std::string::npos);
}

// The first 40 bytes of a good PDF stand for a cut-off download. qpdf encrypts a copy with 256-bit
// keys and user and owner passwords; the folder name includes the pid so parallel runs use
// different folders, and it is removed before the locked bytes are parsed.
TEST(PdfText, DamagedLockedAndForeignBytesFailWithoutACrash) {
  const std::string good = test::text_pdf({"Hello"});
  EXPECT_FALSE(pdf_text(""));
  EXPECT_FALSE(pdf_text("plain text, not a PDF"));
  EXPECT_FALSE(pdf_text(good.substr(0, 40)));

  const auto dir = std::filesystem::temp_directory_path() / ("vekora-pdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in.pdf", std::ios::binary) << good;
  const std::string command = "qpdf --encrypt user owner 256 -- '" + (dir / "in.pdf").string() + "' '" +
                              (dir / "locked.pdf").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "locked.pdf", std::ios::binary);
  const std::string locked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  auto result = pdf_text(locked);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the document is protected by a password");
}

// The charset parameter name is matched in any case and may be quoted, "latin1" is accepted as an
// alias, and a missing, non-text or unknown charset decodes as UTF-8 with each invalid byte
// replaced by U+FFFD.
TEST(DecodeBodyText, UsesTheNamedCharsetAndReplacesWhatCannotBeDecoded) {
  EXPECT_EQ(decode_body_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "café");
  EXPECT_EQ(decode_body_text("caf\xe9", "text/plain; Charset=\"latin1\""), "café");
  EXPECT_EQ(decode_body_text("\xc7\xd1", "text/plain;charset=euc-kr"), "한");
  EXPECT_EQ(decode_body_text("a\xffz", std::nullopt), "a\uFFFDz");
  EXPECT_EQ(decode_body_text("a\xffz", "application/json"), "a\uFFFDz");
  EXPECT_EQ(decode_body_text("한", "text/plain; charset=no-such-charset"), "한");
}

// "2E2601121" and 1e999999 are numbers far beyond the range of a double, so they fail to parse
// like broken JSON and share the same error prefix.
TEST(ServerAnswer, ABodyThatIsNoJsonOrHoldsANumberTooLargeIsAnErrorText) {
  for (const char* body : {"{not json", "2E2601121", R"({"terms":[1e999999]})"}) {
    auto parsed = parse_json_body(body);
    ASSERT_FALSE(parsed) << body;
    EXPECT_TRUE(parsed.error().starts_with("error decoding response body: ")) << parsed.error();
  }
}

}  // namespace
}  // namespace vekora::account
