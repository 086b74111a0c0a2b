/*
 * Tests the polishing client against a local fake HTTP server and a temporary home. The tests
 * cover how polished_to_type builds the typed text from a batch and a trimmed answer, and how
 * polish_text shapes its request and turns each kind of answer into text or an error message. They
 * also cover how TLS trust decides a connection, and how polish log entries are formatted and
 * appended.
 */
#include <gtest/gtest.h>

#include "core/unicode.hpp"
#include "dictation/typing/polish.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace vekora::dictation {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

// Runs one polish_text call to its end with a fixed token and an empty system prompt, and returns
// the Result that polish_text itself produced.
Result<std::string> polish(rt::Runtime& runtime, std::string url, std::string text,
                           net::TlsTrust trust = {}) {
  auto r = test::block_on(runtime,
                          polish_text(runtime, std::move(url), "secret-token", std::move(text), "", trust));
  return std::move(*r);
}

// The batch's leading white space is put back before the trimmed answer, and a blank answer gives
// nullopt, so nothing is typed. Example: " 베코라입니다." with answer "  베코라입니다. " trims to "베코라입니다."
// and regains the single blank. "안녕" has no leading white space, so the answer stays as it is.
// U+3000 and Tab count as leading white space too.
TEST(PolishedToType, KeepsTheWhiteSpaceThatLedTheBatch) {
  struct Case {
    const char* batch;
    const char* answer;  // as the server sends it
    std::optional<std::string> typed;
  };
  const Case cases[] = {
      {" 베코라입니다.", "  베코라입니다. ", " 베코라입니다."},
      {"안녕", " 안녕하 ", "안녕하"},
      {"\n다음 줄", "다음 줄.", "\n다음 줄."},
      {"\u3000\t 끝", "끝", "\u3000\t 끝"},
      {" 음", "  \n ", std::nullopt},
  };
  for (const auto& c : cases) {
    // The answer is trimmed first because polish_text hands back trimmed text, as the next test
    // shows.
    EXPECT_EQ(polished_to_type(c.batch, unicode::trim(c.answer)), c.typed) << c.batch;
  }
}

TEST(PolishText, PostsTheBatchWithTheBearerTokenAndSortedCompactJson) {
  rt::Runtime runtime(2);
  FakeHttpServer server;
  server.on("/polish", FakeResponse::json(200, R"({"text":" \u3000다듬은 글.\n","model":"x"})"));

  // The trailing slashes must collapse so that the target stays /polish, and the quote and line
  // feed check escaping.
  auto r = test::block_on(
      runtime, polish_text(runtime, server.url() + "///", "tok\"en", " 원문\n\"인용\"", "교정해 줘", {}));
  ASSERT_TRUE(*r) << r->error().message();
  EXPECT_EQ(**r, "다듬은 글.");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/polish");  // the trailing slashes of the address are gone
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok\"en");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Keys come out sorted with no spaces, and the text's line feed and quotes are escaped rather
  // than altered.
  EXPECT_EQ(requests[0].body, R"({"system_prompt":"교정해 줘","text":" 원문\n\"인용\""})");
}

// A JSON error body is re-serialized with sorted keys, so {"error": …, "code": 7} is reported as
// {"code":7,…}. A body that is not JSON fails parsing even under status 500. Well-formed JSON
// without a string text field reports its body, even under 201.
TEST(PolishText, AnswersMapToTheirMessages) {
  rt::Runtime runtime(2);
  FakeHttpServer server;
  const struct {
    const char* path;
    FakeResponse answer;
    std::string message;  // empty: success with ""
  } cases[] = {
      {"/blank", FakeResponse::json(200, R"({"text":"  \n "})"), ""},
      {"/json-500", FakeResponse::json(500, R"({"error": "모델 과부하", "code": 7})"),
       R"(폴리시 서버 오류 500 Internal Server Error: {"code":7,"error":"모델 과부하"})"},
      {"/unknown-599", FakeResponse::json(599, "[1]"), "폴리시 서버 오류 599 <unknown status code>: [1]"},
      {"/html-500", FakeResponse::text(500, "<html>Bad gateway</html>", "text/html"),
       "폴리시 응답 파싱 실패"},
      {"/empty-200", FakeResponse::json(200, ""), "폴리시 응답 파싱 실패"},
      {"/cut-200", FakeResponse::cut_body(200, R"({"text":"잘린 본문입니다"})"), "폴리시 응답 파싱 실패"},
      {"/number", FakeResponse::json(200, R"({"text":5})"), R"(응답에 text 없음: {"text":5})"},
      {"/array", FakeResponse::json(200, R"(["text"])"), R"(응답에 text 없음: ["text"])"},
      {"/missing", FakeResponse::json(201, R"({"txt":"a"})"), R"(응답에 text 없음: {"txt":"a"})"},
      {"/drop", FakeResponse::drop(), "폴리시 서버 요청 실패"},
  };
  for (const auto& c : cases) server.on(std::string(c.path) + "/polish", c.answer);
  for (const auto& c : cases) {
    auto r = polish(runtime, server.url() + c.path, "원문");  // one server address per case
    if (c.message.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().message();
      EXPECT_EQ(*r, "") << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().message(), c.message) << c.path;
      EXPECT_TRUE(r.error().causes().empty()) << c.path;
    }
  }
}

// A refused connection and an untrusted certificate give the same message, and passing the test CA
// as trust makes the same server answer.
TEST(PolishText, AnUnreachableOrUntrustedServerIsARequestFailure) {
  rt::Runtime runtime(2);
  auto refused = polish(runtime, "http://127.0.0.1:1", "원문");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "폴리시 서버 요청 실패");

  FakeHttpServer tls({.tls = true});
  tls.on("/polish", FakeResponse::json(200, R"({"text":"ok"})"));
  auto untrusted = polish(runtime, tls.url(), "원문");
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().message(), "폴리시 서버 요청 실패");
  auto trusted = polish(runtime, tls.url(), "원문", {test::test_certificates().ca_cert});
  ASSERT_TRUE(trusted) << trusted.error().message();
  EXPECT_EQ(*trusted, "ok");
}

TEST(PolishLog, EntriesWriteLineFeedsAsBlanksAndKeepTheErrorMessage) {
  // Line feeds become blanks while carriage returns stay, so "하나\n둘\r\n" logs as "하나 둘\r ". The
  // failure message is kept verbatim.
  EXPECT_EQ(polish_success_entry("하나\n둘\r\n", "하나 둘\n"), "IN : 하나 둘\r \nOUT: 하나 둘 \n");
  EXPECT_EQ(polish_failure_entry("폴리시 서버 오류 500 Internal Server Error: {\"a\":\"x\\ny\"}", "a\nb"),
            "FAIL: 폴리시 서버 오류 500 Internal Server Error: {\"a\":\"x\\ny\"}\nIN : a b\n");

  test::TempHome home;
  append_polish_log("IN : a\nOUT: A\n");
  const std::string text = test::read_file(home.state() / "Vekora/logs/polish.log");
  // The 14-byte entry plus a closing blank line makes 15 bytes. The 23-byte prefix is "[", a
  // 20-character stamp, then "] ", which puts the bracket at index 21.
  ASSERT_EQ(text.size(), 23u + 15u) << text;
  EXPECT_EQ(text.substr(0, 1), "[");
  EXPECT_EQ(text.substr(21), "] IN : a\nOUT: A\n\n");
}

}  // namespace
}  // namespace vekora::dictation
