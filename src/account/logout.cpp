#include "account/logout.hpp"

#include <functional>

#include "config/config_store.hpp"
#include "core/http_status.hpp"
#include "core/unicode.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/toggle.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"

namespace vekora::account {

namespace {

constexpr std::string_view LOGOUT_SERVER_FAILED = "서버 로그아웃 실패(로컬은 완료): ";
constexpr std::string_view LOGOUT_TOKEN_UNOPENED =
    "서버 로그아웃 실패(로컬은 완료): 저장된 세션 토큰을 열지 못해 서버 세션을 취소하지 못했어요 — ";

// The server's revocation; its error text carries no cause, so no address detail or token
// ever reaches the log.
rt::Task<Result<void, std::string>> revoke_session(rt::Runtime& runtime, const std::string& server_url,
                                                   const std::string& token, const LogoutDeps& deps) {
  auto client = net::HttpClient::create({deps.timeout, deps.trust});
  if (!client) co_return fail(std::string("HTTP 클라이언트 생성 실패"));
  auto request = net::HttpRequest::post(std::string(net::trim_trailing_slashes(server_url)) + "/auth/logout");
  request.bearer(token);
  // The status is all that counts: the body is not read, nor waited for.
  request.head_only = true;
  auto response = co_await client->send(runtime, std::move(request));
  if (!response) co_return fail(std::string("로그아웃 서버 요청 실패"));
  if (response->status < 200 || response->status > 299) {
    co_return fail("로그아웃 서버 오류 " + http_status_text(response->status));
  }
  co_return Result<void, std::string>();
}

}  // namespace

rt::Task<Result<void, std::string>> logout(platform::AppHandle app, LogoutDeps deps) {
  // Opening the token may wait for the keyring's prompt: on the blocking pool.
  std::function<ConfigAndToken()> load = load_config_noting_token;
  auto loading = app->runtime().spawn_blocking(std::move(load));
  auto loaded = co_await std::move(loading);
  const ConfigAndToken snapshot =
      loaded ? std::move(*loaded)
             : ConfigAndToken{load_config_without_token(), Error(loaded.error().message)};

  dictation::stop_dictation(app);
  app->run_on_main([app] {
    if (auto overlay = app->get_window(dictation::OVERLAY_LABEL)) (void)overlay->hide();
  });

  if (auto cleared = clear_auth_token(); !cleared) co_return fail(cleared.error().message());

  const Config& stored = snapshot.config;
  if (snapshot.token_unopened) {
    // The session stays valid at the server until it ends there: say why it was not revoked.
    log_line(std::string(LOGOUT_TOKEN_UNOPENED) + snapshot.token_unopened->full_text());
  } else if (!unicode::is_blank(stored.server_url) && !unicode::is_blank(stored.auth_token)) {
    auto revoked = co_await revoke_session(app->runtime(), stored.server_url, stored.auth_token, deps);
    if (!revoked) log_line(std::string(LOGOUT_SERVER_FAILED) + revoked.error());
  }
  log_line("로그아웃: 로컬 토큰 제거 + 서버 취소 시도");
  co_return Result<void, std::string>();
}

}  // namespace vekora::account
