#include "account/extract_terms.hpp"

#include <functional>

#include "account/pdf_terms.hpp"
#include "account/response_text.hpp"
#include "config/config_store.hpp"
#include "core/http_status.hpp"
#include "net/http_client.hpp"

namespace vekora::account {

namespace {

// {"document": the first characters of the text}
std::string terms_request_body(std::string_view text) {
  return compact_json(Json{{"document", first_scalar_values(text, TERMS_DOCUMENT_MAX_CHARS)}});
}

Result<std::string, std::string> document_text(std::string_view base64_data) {
  auto bytes = decode_base64_strict(base64_data);
  if (!bytes) return fail("base64 디코딩 실패: " + bytes.error());
  auto extracted = pdf_text(*bytes);
  if (!extracted) return fail("PDF 파싱 실패: " + extracted.error());
  return extracted;
}

}  // namespace

rt::Task<Result<std::vector<std::string>, std::string>> extract_terms_from_pdf(rt::Runtime& runtime,
                                                                               std::string base64_data,
                                                                               TermsDeps deps) {
  // Decoding and text extraction are CPU work on a document of any size: off the workers. The
  // job is a named local, since GCC 12 destroys a capturing lambda that is a temporary of a
  // co_await expression twice.
  std::function<Result<std::string, std::string>()> read_document = [data = std::move(base64_data)] {
    return document_text(data);
  };
  auto text = co_await runtime.spawn_blocking(std::move(read_document));
  if (!text) co_return fail("PDF 파싱 실패: " + text.error().message);
  if (!*text) co_return fail(std::move(*text).error());

  // Read after the document, so a bad PDF is reported even to a user who is signed out; on the
  // blocking pool, since opening the token may wait for the keyring's prompt.
  std::function<Result<Config, ConfigError>()> load = load_config_strict;
  auto loading = runtime.spawn_blocking(std::move(load));
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return fail(std::move(loaded.error().message));
  auto config = std::move(*loaded);
  if (!config) co_return fail(config.error().message());

  auto client = net::HttpClient::create({TERMS_HTTP_TIMEOUT, deps.trust});
  if (!client) co_return fail(std::string("용어 추출 서버 요청 실패"));
  auto request = net::HttpRequest::post(
      std::string(net::trim_trailing_slashes(config->server_url)) + "/terms", terms_request_body(**text));
  request.bearer(config->auth_token).content_type("application/json");
  auto response = co_await client->send(runtime, std::move(request));
  if (!response && response.error().kind == net::HttpError::Kind::Send) {
    co_return fail(std::string("용어 추출 서버 요청 실패"));
  }
  if (!response) co_return fail(std::string("용어 추출 응답 파싱 실패"));
  auto answer = parse_json_body(response->body);
  if (!answer) co_return fail(std::string("용어 추출 응답 파싱 실패"));
  if (response->status < 200 || response->status > 299) {
    co_return fail("용어 추출 서버 오류 " + http_status_text(response->status) + ": " +
                   compact_json(*answer));
  }
  co_return terms_from_answer(*answer);
}

}  // namespace vekora::account
