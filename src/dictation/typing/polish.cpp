/*
 * Sends dictated text to the server's /polish endpoint and turns the answer into text to type and
 * entries for polish.log. polish_text posts the text and system prompt as JSON with a bearer
 * token, then hands the response to read_polish_answer. read_polish_answer turns transport
 * failures, non-2xx statuses and a missing "text" field into errors. polished_to_type restores the
 * batch's leading whitespace, and the entry helpers format success and failure records.
 */
#include "dictation/typing/polish.hpp"

#include <algorithm>

#include "core/http_status.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"

namespace vekora::dictation {

namespace {

std::string line_feeds_as_blanks(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

}  // namespace

Result<std::string> read_polish_answer(net::HttpResult<net::HttpResponse> answer) {
  // A Send error (the request did not go out, or no head arrived) becomes POLISH_REQUEST_FAILED; a
  // Body error becomes POLISH_ANSWER_UNREADABLE.
  if (!answer) {
    return fail(
        Error(std::string(answer.error().kind == net::HttpError::Kind::Send ? POLISH_REQUEST_FAILED
                                                                            : POLISH_ANSWER_UNREADABLE)));
  }
  const unsigned status = answer->status;
  const auto parsed = parse_json(answer->body);
  // The body is parsed before the status is checked, so a non-2xx answer whose body is not JSON
  // reports as unreadable, not as a server error.
  if (!parsed) return fail(Error(std::string(POLISH_ANSWER_UNREADABLE)));
  const Json& body = *parsed;
  if (status < 200 || status > 299) {
    return fail(Error("폴리시 서버 오류 " + http_status_text(status) + ": " + compact_json(body)));
  }
  const auto text = body.is_object() ? body.find("text") : body.end();
  if (!body.is_object() || text == body.end() || !text->is_string()) {
    return fail(Error("응답에 text 없음: " + compact_json(body)));
  }
  return std::string(unicode::trim(text->get_ref<const std::string&>()));
}

rt::Task<Result<std::string>> polish_text(rt::Runtime& runtime, std::string server_url,
                                          std::string auth_token, std::string text, std::string system_prompt,
                                          net::TlsTrust trust) {
  auto client = net::HttpClient::create({.timeout = POLISH_HTTP_TIMEOUT, .trust = std::move(trust)});
  if (!client) co_return fail(Error(std::string(POLISH_REQUEST_FAILED)));
  const Json body = {{"system_prompt", std::move(system_prompt)}, {"text", std::move(text)}};
  auto request = net::HttpRequest::post(std::string(net::trim_trailing_slashes(server_url)) + "/polish",
                                        compact_json(body));
  request.bearer(auth_token).content_type("application/json");
  auto answer = co_await client->send(runtime, std::move(request));
  co_return read_polish_answer(std::move(answer));
}

std::optional<std::string> polished_to_type(std::string_view batch, std::string_view polished) {
  if (polished.empty()) return std::nullopt;
  const std::string_view rest = unicode::trim_start(batch);
  // The batch's leading whitespace goes before the polished text: batch "  hi" with polished "Hi."
  // gives "  Hi.". An empty polished text gives none, so nothing is typed.
  return std::string(batch.substr(0, batch.size() - rest.size())) + std::string(polished);
}

std::string polish_success_entry(std::string_view batch, std::string_view polished) {
  // Line feeds become spaces, so the batch and the polished text each stay on one line of the log.
  return "IN : " + line_feeds_as_blanks(batch) + "\nOUT: " + line_feeds_as_blanks(polished) + "\n";
}

std::string polish_failure_entry(std::string_view error_message, std::string_view batch) {
  return "FAIL: " + std::string(error_message) + "\nIN : " + line_feeds_as_blanks(batch) + "\n";
}

void append_polish_log(std::string_view entry) { append_log_file("polish.log", entry); }

}  // namespace vekora::dictation
