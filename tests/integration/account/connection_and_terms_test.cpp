// The connection test and the term extraction against a fake maker server on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sodium.h>

#include "account/check_connection.hpp"
#include "account/extract_terms.hpp"
#include "config/config_store.hpp"
#include "core/json.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/log_messages.hpp"
#include "support/pdf_fixture.hpp"
#include "support/temp_home.hpp"

namespace vekora::account {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Encodes with libsodium's padded original alphabet. The encoded length it reports counts a
// trailing NUL, so the string is sized one byte over and pop_back drops that terminator: 3 input
// bytes give 4 characters plus the NUL, and 4 are kept.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// Each test gets its own temporary home, runtime and fake server. check and terms drive the async
// call to completion on the runtime with block_on and unwrap its outer result, so the Result a
// test sees is the call's own.
class Server : public testing::Test {
 protected:
  Result<std::string, std::string> check(std::string url, std::string token) {
    return test::block_on(runtime, check_connection(runtime, std::move(url), std::move(token))).value();
  }
  Result<std::vector<std::string>, std::string> terms(std::string data) {
    return test::block_on(runtime, extract_terms_from_pdf(runtime, std::move(data))).value();
  }
  // The stored address ends in "/" and the token is stored exactly as given, so the tests below
  // can show how each call treats a trailing slash and surrounding blanks.
  void sign_in(std::string token) {
    Config config = default_config();
    config.server_url = server.url() + "/";
    config.auth_token = std::move(token);
    ASSERT_TRUE(write_config(config));
  }

  test::TempHome home;
  rt::Runtime runtime{2};
  test::FakeHttpServer server;
};

TEST_F(Server, CheckConnectionAnswersTheBodyAsReceived) {
  // The body is Latin-1 by its header: the lone byte 0xE9 must come back as the UTF-8 "é", so the
  // answer is the decoded text and not the raw bytes.
  server.on("/me",
            test::FakeResponse::text(200, "{\"email\":\"caf\xe9@x\"}", "application/json; charset=latin1"));
  // Trailing slashes are dropped from the address (one request, to "/me") and blanks are trimmed
  // from the token ("Bearer tok").
  EXPECT_EQ(check(server.url() + "///", "  tok  ").value(), "{\"email\":\"café@x\"}");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/me");
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");

  // An empty body and a body that is not JSON both pass through unchanged: the body is never
  // parsed here.
  server.on("/me", test::FakeResponse::text(200, ""));
  EXPECT_EQ(check(server.url(), "tok").value(), "");
  server.on("/me", test::FakeResponse::text(200, "not json"));
  EXPECT_EQ(check(server.url(), "tok").value(), "not json");
}

TEST_F(Server, CheckConnectionFailures) {
  // A blank address, or a token of nothing but an ideographic space, is refused as missing input
  // before any request is made.
  EXPECT_EQ(check(" ", "tok").error(), CONNECTION_INPUT_MISSING);
  EXPECT_EQ(check(server.url(), "\u3000").error(), CONNECTION_INPUT_MISSING);
  EXPECT_TRUE(server.requests().empty());

  server.on("/me", test::FakeResponse::json(401, R"({"detail": "expired"})"));
  EXPECT_EQ(check(server.url(), "tok").error(), R"(서버 오류 401 Unauthorized: {"detail": "expired"})");
  // Port 1 on loopback has no listener, so this reaches the connection-failure branch; none of
  // these failures writes to the log.
  EXPECT_THAT(check("http://127.0.0.1:1", "tok").error(), testing::StartsWith("연결 실패: "));
  EXPECT_TRUE(home.app_log().empty());
}

TEST_F(Server, TermsFromAPdfSendTheTextAndAnswerTheStringTerms) {
  // Here the stored token keeps its leading blanks in the header ("Bearer   tok"), unlike the
  // trimmed token of check.
  sign_in("  tok");
  server.on("/terms", test::FakeResponse::json(200, R"({"terms":["베코라",3,null,"PDF"]})"));
  // Only the string items of "terms" survive: the number and the null are dropped.
  EXPECT_THAT(terms(base64(test::text_pdf({"Quarterly report"}))).value(), ElementsAre("베코라", "PDF"));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.target, "/terms");
  EXPECT_EQ(request.header("Authorization"), "Bearer   tok");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_THAT(Json::parse(request.body)["document"].get<std::string>(), HasSubstr("Quarterly report"));

  // A "terms" that is not an array gives an empty list, not an error.
  server.on("/terms", test::FakeResponse::json(200, R"({"terms":"a"})"));
  EXPECT_TRUE(terms(base64(test::text_pdf({""}))).value().empty());
  // A PDF with an empty page still sends a document, made only of spaces, newlines and form feeds.
  EXPECT_EQ(Json::parse(server.requests()[1].body)["document"].get<std::string>().find_first_not_of(" \n\f"),
            std::string::npos);
  // Nothing but where the sign-in kept the token's key (no keyring runs here).
  EXPECT_EQ(test::log_messages(home),
            std::vector<std::string>{"키링 사용 불가(Secret Service 없음): 세션 키를 키 파일에 보관"});
}

TEST_F(Server, TermsFailures) {
  const std::string pdf = base64(test::text_pdf({"Hello"}));
  // The document is judged before the configuration: no sign-in is needed to hear of a bad one.
  EXPECT_EQ(terms(pdf.substr(0, pdf.size() - 1)).error(), "base64 디코딩 실패: invalid length");
  EXPECT_THAT(terms(base64("not a pdf")).error(), testing::StartsWith("PDF 파싱 실패: "));
  // The checks run in order: no configuration file, then a blank token. None of them reaches the
  // server.
  EXPECT_EQ(terms(pdf).error(),
            (ConfigError{ConfigError::Kind::NotFound, current_config_path(), ""}.message()));
  sign_in("   ");
  EXPECT_EQ(terms(pdf).error(), (ConfigError{ConfigError::Kind::MissingAuth, {}, ""}.message()));
  EXPECT_TRUE(server.requests().empty());

  sign_in("tok");
  server.on("/terms", test::FakeResponse::json(401, R"({"z": 1, "a": "x"})"));
  // The server's JSON error body is re-serialized compactly with sorted keys, so "z" then "a"
  // comes back as "a" then "z".
  EXPECT_EQ(terms(pdf).error(), R"(용어 추출 서버 오류 401 Unauthorized: {"a":"x","z":1})");
  server.on("/terms", test::FakeResponse::text(502, "<html>bad gateway</html>", "text/html"));
  EXPECT_EQ(terms(pdf).error(), "용어 추출 응답 파싱 실패");
  server.on("/terms", test::FakeResponse::drop());
  EXPECT_EQ(terms(pdf).error(), "용어 추출 서버 요청 실패");
}

}  // namespace
}  // namespace vekora::account
