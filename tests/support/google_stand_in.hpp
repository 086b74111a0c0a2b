// Google's side of a sign-in, on loopback, for the program built from
// program_with_test_sign_in.cpp (the shipped build names no OAuth client, and its endpoints are
// Google's): the authorization endpoint sends the browser back to the program's redirect_uri
// with a code and the state it got, the token endpoint answers an ID token, and the desktop's
// default browser for http is a script that follows the authorization address with curl, as a
// browser already signed in to Google would. The maker's server (/auth/google) is the test's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_http_server.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"

namespace vekora::test {

// What the program with the test sign-in reads, besides the rest of the environment.
inline constexpr const char* SIGN_IN_AUTHORIZE_URL_VARIABLE = "VEKORA_TEST_GOOGLE_AUTHORIZE_URL";
inline constexpr const char* SIGN_IN_TOKEN_URL_VARIABLE = "VEKORA_TEST_GOOGLE_TOKEN_URL";
inline constexpr const char* SIGN_IN_CLIENT_ID_VARIABLE = "VEKORA_TEST_GOOGLE_CLIENT_ID";
inline constexpr const char* SIGN_IN_CLIENT_SECRET_VARIABLE = "VEKORA_TEST_GOOGLE_CLIENT_SECRET";

class GoogleStandIn {
 public:
  // While it lives, the environment points the program (started later) here and at the
  // browser, installed in home's folders (XDG_DATA_HOME is home's "data" meanwhile).
  explicit GoogleStandIn(const TempHome& home);

  // The ID token the token endpoint answers.
  static constexpr const char* ID_TOKEN = "google-id-token";

  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  FakeHttpServer server_;
  ScopedVariable data_home_;
  ScopedVariable authorize_url_;
  ScopedVariable token_url_;
  ScopedVariable client_id_;
  ScopedVariable client_secret_;
};

inline constexpr const char* SETTINGS_TITLE = "베코라 설정";

// Presses "Google로 로그인" in the settings window of process pid through the accessibility tree
// (the program runs without NO_AT_BRIDGE); false when the window, its page or the button
// doesn't come within limit.
bool press_google_sign_in(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace vekora::test
