#include "support/google_stand_in.hpp"

#include <cstdlib>

#include "account/login_rules.hpp"
#include "support/default_browser.hpp"

namespace vekora::test {

namespace {

constexpr const char* AUTHORIZE_PATH = "/o/oauth2/v2/auth";

}  // namespace

GoogleStandIn::GoogleStandIn(const TempHome& home)
    : data_home_("XDG_DATA_HOME", (home.root() / "data").string()),
      authorize_url_(SIGN_IN_AUTHORIZE_URL_VARIABLE, server_.url() + AUTHORIZE_PATH),
      token_url_(SIGN_IN_TOKEN_URL_VARIABLE, server_.url() + "/token"),
      client_id_(SIGN_IN_CLIENT_ID_VARIABLE, "test-client.apps.example"),
      client_secret_(SIGN_IN_CLIENT_SECRET_VARIABLE, "test-client-secret") {
  server_.on(AUTHORIZE_PATH, [](const RecordedRequest& r) {
    auto response = FakeResponse::text(302, "");
    response.headers.emplace_back(
        "Location", account::query_param(r.target, "redirect_uri").value_or("") +
                        "?code=test-code&state=" + account::query_param(r.target, "state").value_or(""));
    return response;
  });
  server_.on("/token", FakeResponse::json(200, std::string(R"({"id_token":")") + ID_TOKEN + "\"}"));
  // The page the program answers the callback with is of no interest here.
  install_default_browser(home.root() / "data", home.config(), "http",
                          "#!/bin/sh\nexec curl -s -L -o /dev/null --max-time 60 \"$1\"\n");
}

bool press_google_sign_in(pid_t pid, std::chrono::seconds limit) {
  const std::string helpers = std::string(SYSTEM_PYTHON3) + " " + E2E_DIR + "/";
  const std::string window = std::to_string(pid) + " '" + SETTINGS_TITLE + "' ";
  // The button is in the page before the page's script has wired it, and a press then is lost:
  // the script has run once it has written the program's version into the page. The document
  // is looked up anew each round: one found while the page was still loading may stay empty.
  const std::string wired =
      helpers + "window_text.py " + window + "--contains 'v" PROGRAM_VERSION "' --timeout 3 >/dev/null";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::system(wired.c_str()) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return std::system((helpers + "press_button.py " + window + "'Google로 로그인' --timeout " +
                      std::to_string(limit.count()))
                         .c_str()) == 0;
}

}  // namespace vekora::test
