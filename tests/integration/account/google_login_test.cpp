// The whole sign-in against a Google stand-in and a fake maker server on loopback, with a
// browser stand-in that follows the authorization redirect to the program's callback.
#include "account/google_login.hpp"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/login_rules.hpp"
#include "config/config_store.hpp"
#include "integration/account/browser_stand_in.hpp"
#include "platform/desktop/opener.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"

namespace vekora::account {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Standard output and error are captured in SetUp so that TearDown can search everything the
// program printed for secrets. The stored configuration gives a maker address with trailing
// slashes and the hotkey Alt+F1 that the success page shows.
class GoogleLogin : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Config config = default_config();
    config.server_url = maker.url() + "//";
    config.hotkey = "Alt+F1";
    ASSERT_TRUE(write_config(config));

    // The authorization endpoint sends the browser back with a code and the state it got.
    google.on("/o/oauth2/v2/auth", [this](const test::RecordedRequest& r) {
      // The target is kept for the later check of the code challenge. The 302 sends the browser to
      // the program's redirect_uri with the fixture's code and with the state the program sent,
      // unless state_answer puts a forged one in its place.
      authorize_target = r.target;
      auto response = test::FakeResponse::text(302, "");
      response.headers.emplace_back(
          "Location", *query_param(r.target, "redirect_uri") + "?code=" + code + "&state=" +
                          state_answer.value_or(*query_param(r.target, "state")) + "&scope=email");
      return response;
    });
    google.on("/token", test::FakeResponse::json(200, R"({"id_token":"google-id-token","expires_in":3599})"));
    maker.on("/auth/google", test::FakeResponse::json(200, R"({"session_token":"session-token-1"})"));

    deps = GoogleLoginDeps::program_defaults();
    deps.authorize_url = google.url() + "/o/oauth2/v2/auth";
    deps.token_url = google.url() + "/token";
    deps.open_url = [this](std::string_view url) { return browser.open(url); };
  }

  // No sign-in of a test shows a secret of its own anywhere.
  void TearDown() override {
    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // Captured output is written back to stderr so the run's output still shows up, before it is
    // searched.
    std::fputs(output.c_str(), stderr);  // what the test printed stays visible
    // Besides the client secrets, states and challenges of the test's sign-ins: the code as the
    // browser sent it and as decoded, the two tokens, and each verifier the token endpoint got.
    std::vector<std::string> secrets = secrets_;
    // The code is checked both as the browser sent it and as query_param decodes it, so a leak of
    // either form is caught.
    secrets.insert(secrets.end(), {code, *query_param("?code=" + code, "code"), "google-id-token", "session-token-1"});
    // The verifier comes from each body the token endpoint received, since it is made inside the
    // flow and appears nowhere else.
    for (const auto& request : token_requests()) secrets.push_back(*query_param("?" + request.body, "code_verifier"));
    // gtest reports a failure of the test's own into the same output, with the values it saw.
    const bool output_is_the_programs = !HasFailure();
    const std::string log = home.app_log();
    for (const auto& secret : secrets) {
      EXPECT_THAT(log, Not(HasSubstr(secret))) << "app.log";
      if (output_is_the_programs) {
        EXPECT_THAT(output, Not(HasSubstr(secret))) << "the program's output";
      }
      for (const auto& failure : failures_) EXPECT_THAT(failure, Not(HasSubstr(secret))) << "a failure text";
    }
  }

  // One sign-in; the state and the code challenge it sent the browser and its failure text are
  // kept for the check above.
  Result<std::string, std::string> login(std::string id = "client-id", std::string secret = "client-secret") {
    // Empty values are skipped because HasSubstr("") matches every text and would fail each check
    // in TearDown.
    for (const auto& value : {secret, deps.default_client_secret}) {
      if (!value.empty()) secrets_.push_back(value);
    }
    auto flow_deps = deps;
    // The wrapper copies deps.open_url at the time login is called, so a test that swaps the
    // opener before calling login still gets the state and code challenge recorded before the
    // address is passed on.
    flow_deps.open_url = [this, open = deps.open_url](std::string_view url) {
      for (const char* name : {"state", "code_challenge"}) {
        if (auto value = query_param(url, name)) secrets_.push_back(std::move(*value));
      }
      return open(url);
    };
    // A failed flow's text is kept so TearDown can check that it carries no secret.
    auto flow = test::block_on(runtime, google_login(runtime, std::move(id), std::move(secret), flow_deps)).value();
    if (!flow) failures_.push_back(flow.error());
    return flow;
  }

  std::vector<test::RecordedRequest> token_requests() const {
    std::vector<test::RecordedRequest> out;
    for (auto& r : google.requests()) {
      if (r.path() == "/token") out.push_back(r);
    }
    return out;
  }

  test::TempHome home;
  rt::Runtime runtime{2};
  test::FakeHttpServer google;
  test::FakeHttpServer maker;
  test::BrowserStandIn browser;
  GoogleLoginDeps deps;
  std::string authorize_target;
  // The code mixes an uppercase "%2F", a "+" and a lowercase "%2f" so the test can show which of
  // them the program decodes.
  std::string code = "4%2F0Ab+c%2fd";
  std::optional<std::string> state_answer;
  std::vector<std::string> secrets_;
  std::vector<std::string> failures_;
};

TEST_F(GoogleLogin, SignsInStoresTheSessionTokenAndShowsTheSuccessPage) {
  // The client id has blanks on both sides and is sent with them: as "%20" in the authorization
  // query and as "+" in the token form.
  auto token = login(" client id ");
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, "session-token-1");
  EXPECT_EQ(load_config_strict()->auth_token, "session-token-1");

  const std::string page = browser.answer();
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(page, HasSubstr("<kbd>Alt</kbd> + <kbd>F1</kbd>"));

  // The code comes back with "%2F" decoded and everything else as received; the verifier
  // matches the challenge the browser was sent.
  const auto requests = token_requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& form = requests[0].body;
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The form shows the code as the program passed it on, "4/0Ab+c%2fd" form-encoded: only the
  // uppercase "%2F" became "/", while the "+" and the lowercase "%2f" stayed as received.
  EXPECT_TRUE(form.starts_with(
      "code=4%2F0Ab%2Bc%252fd&client_id=+client+id+&client_secret=client-secret&redirect_uri="))
      << form;
  // Skipping the 14 characters of "code_verifier=" takes the rest of the form, which assumes the
  // verifier is its last field.
  const auto verifier = form.substr(form.find("code_verifier=") + 14);
  EXPECT_EQ(*query_param(authorize_target, "code_challenge"), s256_challenge(verifier));
  EXPECT_THAT(form, HasSubstr("&grant_type=authorization_code&code_verifier="));
  EXPECT_THAT(authorize_target,
              HasSubstr("?client_id=%20client%20id%20&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));

  // The maker's server gets only the Google id token, and without an Authorization header.
  ASSERT_EQ(maker.requests().size(), 1u);
  EXPECT_EQ(maker.requests()[0].target, "/auth/google");
  EXPECT_EQ(maker.requests()[0].body, R"({"id_token":"google-id-token"})");
  EXPECT_FALSE(maker.requests()[0].header("Authorization"));

  const std::string log = home.app_log();
  EXPECT_THAT(log, HasSubstr("google_login: 브라우저 열기 완료 — 콜백 대기"));
  EXPECT_THAT(log, HasSubstr("google_login: 콜백 수신 — 구글 토큰 교환 시작"));
  EXPECT_THAT(log, HasSubstr("google_login: 구글 토큰 교환 성공 — 세션 교환 시작"));
  EXPECT_THAT(log, HasSubstr("google_login: 세션 토큰 저장 완료"));
}

TEST_F(GoogleLogin, BlankClientValuesFallBackToTheSettingsAndFailWhenThoseAreEmpty) {
  // A blank id with an empty default fails before the browser is opened. A non-empty default
  // secret alone does not rescue the flow.
  deps.default_client_id = "";
  deps.default_client_secret = "default-secret";
  EXPECT_EQ(login(" ", "").error(), LOGIN_CLIENT_MISSING);
  EXPECT_TRUE(browser.opened_url().empty());

  deps.default_client_id = "default-id";
  // An ideographic space also counts as blank, and an empty secret falls back to the default one.
  ASSERT_TRUE(login("\u3000", ""));
  EXPECT_THAT(browser.opened_url(), HasSubstr("client_id=default-id&"));
  EXPECT_THAT(token_requests().at(0).body, HasSubstr("client_secret=default-secret&"));
}

TEST_F(GoogleLogin, CallbacksWithoutAUsableCodeFailBeforeAnythingIsWrittenOrSent) {
  struct Case {
    std::optional<std::string> target;
    std::optional<std::string> raw;
    std::string failure;
  };
  // An error parameter, and three requests with no usable code: a bare flag before the code, a
  // request line cut off inside the query, and a lone "GET".
  const Case cases[] = {
      {"/callback?error=access_denied&state=x", std::nullopt, "구글 로그인 실패: access_denied"},
      {"/callback?flag&code=c&state=s", std::nullopt, "구글 로그인 실패: code 없음"},
      {std::nullopt, "GET /callback?sta", "구글 로그인 실패: code 없음"},
      {std::nullopt, "GET", "구글 로그인 실패: code 없음"},
  };
  for (const auto& c : cases) {
    test::BrowserStandIn local;
    local.target_override = c.target;
    local.raw_request = c.raw;
    deps.open_url = [&](std::string_view url) { return local.open(url); };
    auto result = login();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.failure);
    EXPECT_EQ(local.answer(), "");
  }
  EXPECT_TRUE(token_requests().empty());
  EXPECT_TRUE(load_config_or_default().auth_token.empty());
}

TEST_F(GoogleLogin, ACodeWithAnotherStateIsNeverSent) {
  // The code comes back with a state the program never sent. The program answers the browser
  // nothing and never calls the token endpoint.
  state_answer = "forged";
  EXPECT_EQ(login().error(), "구글 로그인 실패: state 불일치");
  EXPECT_EQ(browser.answer(), "");
  EXPECT_TRUE(token_requests().empty());
}

TEST_F(GoogleLogin, AFaviconRequestWithTheCodeAndStateCountsAsTheCallback) {
  google.on("/o/oauth2/v2/auth", [](const test::RecordedRequest& r) {
    std::string back = *query_param(r.target, "redirect_uri");
    // "/callback" is 9 characters long, so the whole path is swapped for "/favicon.ico" while the
    // code and state stay in the query.
    back.replace(back.find("/callback"), 9, "/favicon.ico");
    auto response = test::FakeResponse::text(302, "");
    response.headers.emplace_back("Location", back + "?code=c1&state=" + *query_param(r.target, "state"));
    return response;
  });
  auto token = login();
  ASSERT_TRUE(token) << token.error();
  EXPECT_TRUE(token_requests().at(0).body.starts_with("code=c1&"));
}

TEST_F(GoogleLogin, ABrowserThatNeverComesOrSaysNothingTimesOut) {
  // First an opener that never connects, so the 200 ms wait for a callback runs out. Then a
  // browser that connects but stays silent for 600 ms, past the 200 ms read limit, while the
  // callback wait is long enough not to interfere.
  deps.timings.callback_wait = 200ms;
  deps.open_url = [](std::string_view) { return Status(); };
  EXPECT_EQ(login().error(), LOGIN_CALLBACK_TIMED_OUT);

  deps.timings.callback_read = 200ms;
  deps.timings.callback_wait = 10s;
  browser.mode = test::BrowserStandIn::Mode::Silent;
  browser.silent_for = 600ms;
  deps.open_url = [this](std::string_view url) { return browser.open(url); };
  EXPECT_EQ(login().error(), LOGIN_READ_TIMED_OUT);
}

TEST_F(GoogleLogin, AConnectionClosedWithoutDataHasNoCode) {
  // A connection closed with no bytes reads as a request without a code.
  browser.mode = test::BrowserStandIn::Mode::CloseAtOnce;
  EXPECT_EQ(login().error(), "구글 로그인 실패: code 없음");
}

TEST_F(GoogleLogin, AnOpenerFailureIsReported) {
  // The opener's failure comes back behind the browser-launch prefix.
  deps.open_url = [](std::string_view) -> Status { return fail(Error("no handler for https")); };
  EXPECT_EQ(login().error(), "브라우저 실행 실패: no handler for https");
}

TEST_F(GoogleLogin, TokenEndpointFailuresKeepTheSuccessPageAndTheStoredToken) {
  struct Case {
    test::FakeResponse answer;
    std::string failure;
    std::string log;
  };
  // A JSON error from the token endpoint, a null id_token, and a body that is an array and not an
  // object.
  const Case cases[] = {
      {test::FakeResponse::json(400, R"({"error_description":"Bad code","error":"invalid_grant"})"),
       R"(토큰 교환 오류 400 Bad Request: {"error":"invalid_grant","error_description":"Bad code"})",
       R"(google_login: 구글 토큰 교환 오류 400 Bad Request: {"error":"invalid_grant","error_description":"Bad code"})"},
      {test::FakeResponse::json(200, R"({"id_token":null})"), std::string(LOGIN_NO_ID_TOKEN), ""},
      {test::FakeResponse::json(200, R"(["id_token"])"), std::string(LOGIN_NO_ID_TOKEN), ""},
  };
  for (const auto& c : cases) {
    test::BrowserStandIn local;
    deps.open_url = [&](std::string_view url) { return local.open(url); };
    google.on("/token", c.answer);
    auto result = login();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.failure);
    // The success page has already gone to the browser before the token exchange fails, yet no
    // session is requested and no token is stored.
    EXPECT_THAT(local.answer(), HasSubstr("이제 말로 쓰면 돼요"));
    if (!c.log.empty()) {
      EXPECT_THAT(home.app_log(), HasSubstr(c.log));
    }
  }
  EXPECT_TRUE(maker.requests().empty());
  EXPECT_TRUE(load_config_or_default().auth_token.empty());
}

TEST_F(GoogleLogin, AnHtmlAnswerFailsWithTheDecodeErrorAloneAndLogsNothing) {
  // An HTML 502 answer fails while decoding the body, and the flow logs neither its error nor its
  // failure message.
  google.on("/token", test::FakeResponse::text(502, "<html>Bad Gateway</html>", "text/html"));
  auto result = login();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), testing::StartsWith("error decoding response body: "));
  EXPECT_THAT(home.app_log(), Not(HasSubstr("토큰 교환 오류")));
  EXPECT_THAT(home.app_log(), Not(HasSubstr("토큰 교환 실패")));
}

TEST_F(GoogleLogin, SessionExchangeFailures) {
  // A 200 answer without session_token is an error that carries the body; it is also logged.
  maker.on("/auth/google", test::FakeResponse::json(200, R"({"token":"x"})"));
  EXPECT_EQ(login().error(), R"(세션 교환 오류 200 OK: {"token":"x"})");
  EXPECT_THAT(home.app_log(), HasSubstr(R"(google_login: 세션 교환 오류 200 OK: {"token":"x"})"));

  Config config = load_config_or_default();
  // Port 1 on loopback makes the session request itself fail, and the stored token stays empty.
  config.server_url = "http://127.0.0.1:1";
  ASSERT_TRUE(write_config(config));
  auto result = login();
  EXPECT_THAT(result.error(), testing::StartsWith("세션 교환 실패: "));
  EXPECT_THAT(home.app_log(), HasSubstr("google_login: 세션 교환 실패 — "));
  EXPECT_TRUE(load_config_or_default().auth_token.empty());
}

// The real opener: GIO starts the desktop's default handler for http, here a small script
// registered in the data folder that follows the redirect like a browser and keeps the page.
// An address no application takes fails with the opener's reason, without the address: it holds
// the state and the code challenge.
TEST_F(GoogleLogin, TheDesktopsDefaultBrowserIsOpenedOrItsFailureToldWithoutTheAddress) {
  const auto data = home.root() / "data";
  const auto applications = data / "applications";
  std::filesystem::create_directories(applications);
  const auto script = applications / "browser-stand-in.py";
  // The script writes the page under a ".part" name and renames it, so the polling below never
  // reads a half-written file.
  test::write_file(script,
                   "#!/usr/bin/python3\n"
                   "import os, sys, urllib.request\n"
                   "page = urllib.request.urlopen(sys.argv[1], timeout=60).read()\n"
                   "out = os.path.join(os.path.dirname(__file__), 'page.html')\n"
                   "open(out + '.part', 'wb').write(page)\n"
                   "os.rename(out + '.part', out)\n");
  // Owner permissions include execute, so the desktop entry can run the script directly.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  test::write_file(applications / "browser-stand-in.desktop",
                   "[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  test::write_file(applications / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=browser-stand-in.desktop\n"
                   "x-scheme-handler/https=browser-stand-in.desktop\n");
  // GIO reads the data folder once per process, at its first use: this test's.
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // The variable has to be set before the opener's first use in this process, since GIO reads the
  // data folder only once.
  deps.open_url = platform::open_with_default_handler;

  const std::string google_url = deps.authorize_url;
  // No application takes this scheme, so opening fails. The failure text equals the opener's
  // failure for the bare scheme, so it does not contain the full address, with its state and code
  // challenge.
  deps.authorize_url = "vekora-no-such-scheme://accounts.example/o/oauth2/v2/auth";
  const auto failed = login();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "브라우저 실행 실패: " + platform::open_with_default_handler("vekora-no-such-scheme:").error().full_text());
  EXPECT_THAT(failed.error(), Not(HasSubstr("vekora-no-such-scheme")));

  deps.authorize_url = google_url;
  auto token = login();
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, "session-token-1");
  const auto page = applications / "page.html";
  // The script runs as its own process and may finish after login returns, so the page is polled
  // for up to 20 s.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!std::filesystem::exists(page) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_THAT(test::read_file(page), HasSubstr("<kbd>Alt</kbd> + <kbd>F1</kbd>"));
}

}  // namespace
}  // namespace vekora::account
