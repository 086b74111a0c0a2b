// Google sign-in: the authorization-code flow with PKCE through the default browser and a
// one-shot loopback listener, then the session exchange at the maker's server.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::account {

inline constexpr std::string_view LOGIN_CLIENT_MISSING = "Google Client ID/Secret이 설정되지 않았습니다";
inline constexpr std::string_view LOGIN_CALLBACK_TIMED_OUT =
    "브라우저에서 로그인이 완료되지 않아 취소됐어요. 다시 시도해 주세요.";
inline constexpr std::string_view LOGIN_READ_TIMED_OUT =
    "브라우저 로그인 응답을 받지 못했어요. 다시 시도해 주세요.";
inline constexpr std::string_view LOGIN_NO_ID_TOKEN = "id_token이 응답에 없습니다";

struct LoginTimings {
  // From the moment the browser was opened to the browser's connection.
  std::chrono::milliseconds callback_wait = std::chrono::seconds(300);
  // For the single read of the callback, from the accepted connection.
  std::chrono::milliseconds callback_read = std::chrono::seconds(15);
  // Each of the token exchange and the session exchange.
  std::chrono::milliseconds http_timeout = std::chrono::seconds(20);
};

struct GoogleLoginDeps {
  std::string authorize_url;  // defaults: the build settings
  std::string token_url;
  std::string default_client_id;
  std::string default_client_secret;
  // Opens the authorization address in the default browser.
  std::function<Status(std::string_view)> open_url;
  net::TlsTrust trust;
  LoginTimings timings;

  static GoogleLoginDeps program_defaults();
};

// Bytes of the single read of the callback; nothing beyond it is looked at.
inline constexpr std::size_t LOGIN_CALLBACK_BUFFER = 8192;

// The whole sign-in: gives the stored token (the session token, or the ID token when no server
// address is set) or the failure text. Client values that are blank are replaced by the
// defaults; others are used exactly as given.
rt::Task<Result<std::string, std::string>> google_login(
    rt::Runtime& runtime, std::string client_id, std::string client_secret,
    GoogleLoginDeps deps = GoogleLoginDeps::program_defaults());

}  // namespace vekora::account
