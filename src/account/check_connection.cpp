/*
 * Checks a server address and sign-in token by sending a GET to the server's /me with the trimmed
 * token as a bearer credential, and returns the answer's body text when the status is 2xx. A blank
 * address or token, a failed client setup, a failed send and a non-2xx status each end in a Korean
 * failure text. A body-kind HTTP error passes its own message without a prefix.
 */
#include "account/check_connection.hpp"

#include "account/response_text.hpp"
#include "core/http_status.hpp"
#include "core/unicode.hpp"
#include "net/http_client.hpp"

namespace vekora::account {

rt::Task<Result<std::string, std::string>> check_connection(rt::Runtime& runtime, std::string server_url,
                                                            std::string auth_token, ConnectionDeps deps) {
  if (unicode::is_blank(server_url) || unicode::is_blank(auth_token)) {
    co_return fail(std::string(CONNECTION_INPUT_MISSING));
  }
  auto client = net::HttpClient::create({deps.timeout, deps.trust});
  if (!client) co_return fail("네트워크 초기화 실패: " + client.error().full_text());
  auto request = net::HttpRequest::get(std::string(net::trim_trailing_slashes(server_url)) + "/me");
  request.bearer(unicode::trim(auth_token));
  auto response = co_await client->send(runtime, std::move(request));
  if (!response) {
    if (response.error().kind == net::HttpError::Kind::Body) co_return fail(response.error().message);
    co_return fail("연결 실패: " + response.error().message);
  }
  std::string body = decode_body_text(response->body, response->header("Content-Type"));
  if (response->status < 200 || response->status > 299) {
    co_return fail("서버 오류 " + http_status_text(response->status) + ": " + body);
  }
  co_return body;
}

}  // namespace vekora::account
