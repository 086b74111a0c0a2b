/*
 * Checks the sign-in helpers with exact expected strings: percent and form encoding, PKCE values,
 * the authorization URL, picking the target and query parameters out of the loopback callback
 * request, turning a hotkey into <kbd> HTML, and the success page with its HTTP head.
 */
#include "account/login_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vekora::account {
namespace {

// Only A–Z, a–z, 0–9 and "-._~" stay as they are; every other byte, including each byte of a
// multibyte UTF-8 character, becomes %XX with upper-case hex digits.
TEST(PercentEncode, KeepsUnreservedBytesAndEscapesEveryOtherByteInUpperCase) {
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode(" a b"), "%20a%20b");
  EXPECT_EQ(percent_encode("http://127.0.0.1:5/callback"), "http%3A%2F%2F127.0.0.1%3A5%2Fcallback");
  EXPECT_EQ(percent_encode(std::string("\x01\x0f", 2)), "%01%0F");
  EXPECT_EQ(percent_encode("한"), "%ED%95%9C");
  EXPECT_EQ(percent_encode("+&=%"), "%2B%26%3D%25");
}

// Form encoding differs from percent_encode: a space becomes "+", "+" itself becomes %2B, "*"
// stays and "~" is escaped as %7E.
TEST(FormUrlencode, WritesPairsInOrderWithSpacesAsPlus) {
  EXPECT_EQ(form_urlencode({{"code", "4/0A b+c"}, {"redirect_uri", "http://x/cb"}, {"k", "*-._~"}}),
            "code=4%2F0A+b%2Bc&redirect_uri=http%3A%2F%2Fx%2Fcb&k=*-._%7E");
}

// 43 characters is the unpadded base64url length of 32 bytes (256 bits / 6 bits per character,
// rounded up), the size of a SHA-256 digest; comparing two calls checks that the values are fresh
// each time.
TEST(Pkce, ValuesAreFreshBase64urlAndTheChallengeIsTheVerifiersSha256) {
  const auto a = make_pkce_values();
  const auto b = make_pkce_values();
  for (const auto* v : {&a.state, &a.code_verifier, &a.code_challenge}) {
    EXPECT_EQ(v->size(), 43u);
    EXPECT_THAT(*v, testing::MatchesRegex("[A-Za-z0-9_-]+"));
  }
  EXPECT_NE(a.state, a.code_verifier);
  EXPECT_NE(a.state, b.state);
  EXPECT_EQ(a.code_challenge, s256_challenge(a.code_verifier));
  // RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// The spaces in " id " come out as %20, not "+", and redirect_uri(4711) gives the loopback
// callback address for port 4711 in encoded form.
TEST(AuthorizationUrl, PairsInOrderWithTheClientAndRedirectEncoded) {
  const PkceValues values{"STATE", "verifier", "CHALLENGE"};
  EXPECT_EQ(
      authorization_url("https://accounts.example/o/oauth2/v2/auth", " id ", redirect_uri(4711), values),
      "https://accounts.example/o/oauth2/v2/auth?client_id=%20id%20"
      "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4711%2Fcallback&response_type=code"
      "&scope=openid%20email%20profile&prompt=select_account&state=STATE&code_challenge=CHALLENGE"
      "&code_challenge_method=S256");
}

// Leading white space and line breaks are skipped, the ideographic space U+3000 also separates, a
// missing target gives an empty string, an invalid byte becomes U+FFFD, and embedded NUL bytes
// stay part of the target.
TEST(RequestTarget, IsTheSecondWhiteSpaceSeparatedPiece) {
  struct Case {
    std::string request;
    std::string target;
  };
  // The last case is built with an explicit length of 13 so that its two NUL bytes are part of the
  // request.
  const Case cases[] = {
      {"GET /callback?code=1 HTTP/1.1\r\nHost: x\r\n\r\n", "/callback?code=1"},
      {"  \r\n\tGET    /a?b=c   HTTP/1.1", "/a?b=c"},
      {"GET\u3000/wide HTTP/1.1", "/wide"},
      {"GET /cut", "/cut"},
      {"GET", ""},
      {"   ", ""},
      {"", ""},
      {std::string("GET /\xff?x=1 HTTP/1.1"), "/\uFFFD?x=1"},
      {std::string("GET /a\0\0 HTTP", 13), std::string("/a\0\0", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(request_target(c.request), c.target) << c.request;
}

// Only the upper-case spellings %2F, %3A and %20 are decoded; %2f, %3a and %2B stay as written and
// "+" stays "+". A pair without "=" or an empty pair ends the search with no value, names match
// case-sensitively, the first match wins, and the path is not looked at.
TEST(QueryParam, FindsTheFirstMatchAndDecodesOnlyThreeSequences) {
  struct Case {
    std::string target;
    std::string name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"/callback?code=4%2F0Ab&state=s", "code", "4/0Ab"},
      {"/callback?code=4%2f0A%2B+b%3A%20c%3a", "code", "4%2f0A%2B+b: c%3a"},
      {"/callback?state=s&code=c", "state", "s"},
      {"/favicon.ico?code=c&state=s", "code", "c"},
      {"/callback?flag&code=c", "code", std::nullopt},
      {"/callback?code=a=b", "code", "a=b"},
      {"/callback?&code=c", "code", std::nullopt},
      {"/callback?Code=c", "code", std::nullopt},
      {"/callback?code=", "code", ""},
      {"/callback?code=1&code=2", "code", "1"},
      {"/callback", "code", std::nullopt},
      {"/callback?error=access_denied", "code", std::nullopt},
      {"/callback?error=access_denied", "error", "access_denied"},
      {"?a=1&b=2", "b", "2"},
      {"?a=1&b", "c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.target, c.name), c.value) << c.target << " " << c.name;
}

// Modifier aliases map to Ctrl, Alt and Super, an unknown word is shown as written, the key is
// upper-cased ("f1" to "F1", "ß" to "SS"), input with no key gives the placeholder label, and &,
// ", < and > are escaped while an apostrophe is not.
TEST(HotkeyToKbdHtml, LabelsKnownKeysAndEscapesTheRest) {
  struct Case {
    std::string hotkey;
    std::string html;
  };
  const Case cases[] = {
      // The keys grabbed on this desktop: Ctrl for CmdOrCtrl, Super for Cmd and Meta.
      {"CmdOrCtrl+Shift+Space", "<kbd>⌃ Ctrl</kbd> + <kbd>⇧ Shift</kbd> + <kbd>Space</kbd>"},
      {"Alt + f1", "<kbd>Alt</kbd> + <kbd>F1</kbd>"},
      {"commandorcontrol+Option+Meta+super", "<kbd>⌃ Ctrl</kbd> + <kbd>Alt</kbd> + <kbd>Super</kbd> + <kbd>Super</kbd>"},
      // "Opt" is no modifier the program knows, so it is shown as written.
      {"control+OPT+command+ß", "<kbd>⌃ Ctrl</kbd> + <kbd>OPT</kbd> + <kbd>Super</kbd> + <kbd>SS</kbd>"},
      {"+", "<kbd>단축키</kbd>"},
      {"", "<kbd>단축키</kbd>"},
      {" + \u3000+", "<kbd>단축키</kbd>"},
      {"Ctrl+<", "<kbd>⌃ Ctrl</kbd> + <kbd>&lt;</kbd>"},
      {"a&\">'", "<kbd>A&amp;&quot;&gt;'</kbd>"},
  };
  for (const auto& c : cases) EXPECT_EQ(hotkey_to_kbd_html(c.hotkey), c.html) << c.hotkey;
}

// The head has Connection: close and no Content-Length, so the page ends where the connection
// closes; the {HOTKEY} placeholder must be replaced by the hotkey's <kbd> HTML.
TEST(SuccessResponse, HeadWithoutLengthThenThePageWithTheHotkeyFilledIn) {
  const std::string answer = success_response("Alt+F1");
  EXPECT_TRUE(answer.starts_with(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
      "<!doctype html>"));
  EXPECT_THAT(answer,
              testing::HasSubstr("<li><kbd>Alt</kbd> + <kbd>F1</kbd> 를 눌러 받아쓰기를 시작해요."));
  EXPECT_THAT(answer, testing::Not(testing::HasSubstr("{HOTKEY}")));
  EXPECT_THAT(answer, testing::Not(testing::HasSubstr("Content-Length")));
  EXPECT_THAT(std::string(LOGIN_SUCCESS_PAGE), testing::HasSubstr("<title>베코라 — 로그인 완료</title>"));
}

}  // namespace
}  // namespace vekora::account
