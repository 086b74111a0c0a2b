/*
 * Runs a Google sign-in with PKCE through a loopback listener. It opens the browser at the
 * authorization URL, waits for one callback connection, checks that connection's state against the
 * flow's own, and answers the browser with a page. It then exchanges the code at the token URL for
 * an ID token and, when a server address is configured, trades that ID token for a session token
 * at the server's /auth/google. The resulting token is written into the configuration on the
 * blocking pool and returned. Every failed step ends the flow with a text, and FlowSecrets wipes
 * the flow's secrets on each exit.
 */
#include "account/google_login.hpp"

#include <array>
#include <optional>

#include <sodium.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "account/login_rules.hpp"
#include "account/response_text.hpp"
#include "config/config_store.hpp"
#include "core/http_status.hpp"
#include "core/unicode.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "platform/desktop/opener.hpp"
#include "settings/settings.hpp"

namespace vekora::account {

namespace {

namespace asio = rt::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Outcome = Result<std::string, std::string>;

// Makes awaited operations hand back their error code in a tuple instead of throwing, so every
// socket or timer failure becomes a fail text.
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// The secrets of one flow, wiped when it ends whichever way it ends.
struct FlowSecrets {
  PkceValues values;
  std::string code;
  // Runs on every co_return of google_login, the early failures included, since the secrets live
  // in that coroutine's frame.
  ~FlowSecrets() {
    for (std::string* s : {&values.state, &values.code_verifier, &code}) sodium_memzero(s->data(), s->size());
  }
};

// Inclusive range: 200 and 299 pass, while 199 and 300 fail.
bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// The callback's request: the bytes of one read, or the failure text.
rt::Task<Outcome> read_callback(tcp::socket& socket, std::chrono::milliseconds limit) {
  // Only a single read_some is made, so the request is whatever arrived first, up to
  // LOGIN_CALLBACK_BUFFER bytes.
  std::array<char, LOGIN_CALLBACK_BUFFER> buffer{};
  asio::steady_timer timer(socket.get_executor(), limit);
  // Races the read against the limit. Index 1 means the timer finished first.
  auto read = co_await (socket.async_read_some(asio::buffer(buffer), no_throw) || timer.async_wait(no_throw));
  if (read.index() == 1) co_return fail(std::string(LOGIN_READ_TIMED_OUT));
  auto [ec, n] = std::get<0>(read);
  // A peer that closed without a word gives an empty request, judged like any other.
  if (ec && ec != asio::error::eof) co_return fail(ec.message());
  co_return std::string(buffer.data(), n);
}

// The session token the maker's server gives for the ID token.
rt::Task<Outcome> exchange_session(rt::Runtime& runtime, const net::HttpClient& client,
                                   std::string_view server_url, const std::string& id_token) {
  auto request = net::HttpRequest::post(std::string(net::trim_trailing_slashes(server_url)) + "/auth/google",
                                        compact_json(Json{{"id_token", id_token}}));
  request.content_type("application/json");
  auto response = co_await client.send(runtime, std::move(request));
  if (!response) {
    if (response.error().kind == net::HttpError::Kind::Body) co_return fail(response.error().message);
    log_line("google_login: 세션 교환 실패 — " + response.error().message);
    co_return fail("세션 교환 실패: " + response.error().message);
  }
  auto body = parse_json_body(response->body);
  if (!body) co_return fail(body.error());
  // A body that is not an object yields end(), so it falls into the same error branch as a missing
  // field.
  const auto token = body->is_object() ? body->find("session_token") : body->end();
  // A non-2xx status, a non-object body, a missing field or a non-string token all give one error
  // that quotes the status and the compact body.
  if (!is_success(response->status) || !body->is_object() || token == body->end() || !token->is_string()) {
    const std::string detail = http_status_text(response->status) + ": " + compact_json(*body);
    log_line("google_login: 세션 교환 오류 " + detail);
    co_return fail("세션 교환 오류 " + detail);
  }
  co_return token->get<std::string>();
}

// Sealing the token may wait for the keyring and its prompt: on the blocking pool, so no
// runtime worker waits with it. Fails with the configuration's text.
rt::Task<Result<void, std::string>> save_signed_in(rt::Runtime& runtime, Config snapshot) {
  std::function<Result<void, ConfigError>()> save = [snapshot = std::move(snapshot)] {
    return write_config(snapshot);
  };
  auto saving = runtime.spawn_blocking(std::move(save));
  auto saved = co_await std::move(saving);
  // The outer error comes from the blocking job itself; the inner one (next line) is
  // write_config's own result.
  if (!saved) co_return fail(std::move(saved.error().message));
  if (!*saved) co_return fail(saved->error().message());
  co_return Result<void, std::string>();
}

}  // namespace

GoogleLoginDeps GoogleLoginDeps::program_defaults() {
  // Positional, so the order must match GoogleLoginDeps: authorize URL, token URL, client ID,
  // client secret, opener, then two value-initialized members.
  return {std::string(settings::OAUTH_AUTHORIZE_URL),
          std::string(settings::OAUTH_TOKEN_URL),
          std::string(settings::DEFAULT_OAUTH_CLIENT_ID),
          std::string(settings::DEFAULT_OAUTH_CLIENT_SECRET),
          platform::open_with_default_handler,
          {},
          {}};
}

rt::Task<Outcome> google_login(rt::Runtime& runtime, std::string client_id, std::string client_secret,
                               GoogleLoginDeps deps) {
  // Blank caller values fall back to the defaults. If either is still blank, the flow fails before
  // any socket is opened.
  if (unicode::is_blank(client_id)) client_id = deps.default_client_id;
  if (unicode::is_blank(client_secret)) client_secret = deps.default_client_secret;
  if (unicode::is_blank(client_id) || unicode::is_blank(client_secret))
    co_return fail(std::string(LOGIN_CLIENT_MISSING));

  // Fresh state and verifier for each flow; the code stays empty until the callback brings one.
  FlowSecrets secrets{make_pkce_values(), {}};

  // Bound to the loopback address only: nothing off this machine can reach the callback.
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  // Port 0 lets the system pick a free port; local_endpoint reads it back to build the redirect
  // URI.
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  if (acceptor.open(loopback.protocol(), ec); ec) co_return fail(ec.message());
  if (acceptor.bind(loopback, ec); ec) co_return fail(ec.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) co_return fail(ec.message());
  const auto local = acceptor.local_endpoint(ec);
  if (ec) co_return fail(ec.message());
  const std::string redirect = redirect_uri(local.port());

  // If the browser cannot be opened, the flow ends here instead of waiting for a callback that
  // will never come.
  if (auto opened = deps.open_url(authorization_url(deps.authorize_url, client_id, redirect, secrets.values));
      !opened) {
    co_return fail("브라우저 실행 실패: " + opened.error().full_text());
  }
  log_line("google_login: 브라우저 열기 완료 — 콜백 대기");

  // Only the first connection counts, whatever it asks for.
  tcp::socket socket(executor);
  {
    // callback_wait bounds the time the user has in the browser; callback_read separately bounds
    // the read below.
    asio::steady_timer timer(executor, deps.timings.callback_wait);
    auto accepted = co_await (acceptor.async_accept(socket, no_throw) || timer.async_wait(no_throw));
    if (accepted.index() == 1) co_return fail(std::string(LOGIN_CALLBACK_TIMED_OUT));
    if (auto [accept_ec] = std::get<0>(accepted); accept_ec) co_return fail(accept_ec.message());
  }

  auto request = co_await read_callback(socket, deps.timings.callback_read);
  if (!request) co_return fail(std::move(request).error());
  const std::string target = request_target(*request);
  // The raw request carries the code and the state, so it is wiped once the target has been taken
  // out of it.
  sodium_memzero(request->data(), request->size());

  auto code = query_param(target, "code");
  // With no code, the failure quotes the callback's error parameter, or "code 없음" when there is
  // none.
  if (!code) co_return fail("구글 로그인 실패: " + query_param(target, "error").value_or("code 없음"));
  secrets.code = std::move(*code);
  // A code that arrives with someone else's state is never sent anywhere.
  const auto state = query_param(target, "state");
  // A missing state fails the same way as a different one.
  if (!state || *state != secrets.values.state) co_return fail(std::string("구글 로그인 실패: state 불일치"));

  // The new token replaces the stored one: only saving it asks the keyring.
  Config snapshot = load_config_without_token();
  // The browser gets the whole page now; its connection closes only when the flow ends.
  const std::string answer = success_response(snapshot.hotkey);
  (void)co_await asio::async_write(socket, asio::buffer(answer), no_throw);

  log_line("google_login: 콜백 수신 — 구글 토큰 교환 시작");
  // The client is created only after a valid callback, so a flow that fails earlier makes no
  // network requests.
  auto client = net::HttpClient::create({deps.timings.http_timeout, deps.trust});
  if (!client) co_return fail("네트워크 초기화 실패: " + client.error().full_text());

  // The verifier goes with the code, so the token endpoint can tie the exchange to this flow's
  // authorization request.
  auto token_request = net::HttpRequest::post(
      deps.token_url, form_urlencode({{"code", secrets.code},
                                      {"client_id", client_id},
                                      {"client_secret", client_secret},
                                      {"redirect_uri", redirect},
                                      {"grant_type", "authorization_code"},
                                      {"code_verifier", secrets.values.code_verifier}}));
  token_request.content_type("application/x-www-form-urlencoded");
  auto token_response = co_await client->send(runtime, std::move(token_request));
  if (!token_response) {
    // A body-kind error passes its message unprefixed; other send failures are logged and
    // prefixed.
    if (token_response.error().kind == net::HttpError::Kind::Body)
      co_return fail(token_response.error().message);
    log_line("google_login: 구글 토큰 교환 실패 — " + token_response.error().message);
    co_return fail("토큰 교환 실패: " + token_response.error().message);
  }
  // The body is parsed before the status is checked, so an error status can be reported with its
  // JSON.
  auto token_body = parse_json_body(token_response->body);
  if (!token_body) co_return fail(token_body.error());
  if (!is_success(token_response->status)) {
    const std::string detail = http_status_text(token_response->status) + ": " + compact_json(*token_body);
    log_line("google_login: 구글 토큰 교환 오류 " + detail);
    co_return fail("토큰 교환 오류 " + detail);
  }
  const auto id_token = token_body->is_object() ? token_body->find("id_token") : token_body->end();
  if (id_token == token_body->end() || !id_token->is_string()) co_return fail(std::string(LOGIN_NO_ID_TOKEN));
  const std::string google_token = id_token->get<std::string>();

  log_line("google_login: 구글 토큰 교환 성공 — 세션 교환 시작");
  // With no server configured, the Google ID token itself is stored as the auth token and
  // returned, and no session exchange takes place.
  if (unicode::is_blank(snapshot.server_url)) {
    snapshot.auth_token = google_token;
    auto saving = save_signed_in(runtime, std::move(snapshot));
    if (auto saved = co_await std::move(saving); !saved) co_return fail(saved.error());
    log_line("google_login: id_token 저장 완료(서버 미설정)");
    co_return google_token;
  }
  // An exchange failure is returned as it stands. The configuration is written only after a
  // session token has been obtained.
  auto session_token = co_await exchange_session(runtime, *client, snapshot.server_url, google_token);
  if (!session_token) co_return session_token;
  snapshot.auth_token = *session_token;
  auto saving = save_signed_in(runtime, std::move(snapshot));
  if (auto saved = co_await std::move(saving); !saved) co_return fail(saved.error());
  log_line("google_login: 세션 토큰 저장 완료");
  co_return session_token;
}

}  // namespace vekora::account
