// The polish request: the speech server corrects a batch of recognised text; every polish is
// recorded in polish.log.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::dictation {

inline constexpr std::string_view POLISH_REQUEST_FAILED = "폴리시 서버 요청 실패";
inline constexpr std::string_view POLISH_ANSWER_UNREADABLE = "폴리시 응답 파싱 실패";

// A server that never finishes its answer must not hold the typing for ever; a correction
// takes seconds.
inline constexpr auto POLISH_HTTP_TIMEOUT = std::chrono::minutes(2);

// POST {server_url}/polish with the bearer token and {"system_prompt", "text"}, within
// POLISH_HTTP_TIMEOUT.
// Gives the answer's "text" trimmed of white space, or an error whose message is the text to
// log (it never holds the token or the request).
rt::Task<Result<std::string>> polish_text(rt::Runtime& runtime, std::string server_url,
                                          std::string auth_token, std::string text, std::string system_prompt,
                                          net::TlsTrust trust = {});

// The polish server's answer, read in the order its contract gives: the status noted, the whole
// body parsed, the status tested, then "text" (trimmed of white space).
Result<std::string> read_polish_answer(net::HttpResult<net::HttpResponse> answer);

// What is typed for a successful polish: the trimmed answer after the white space that led
// the batch, since that white space separates the batch from the text typed before it and the
// server's trimming must not glue two batches together. None when the answer is empty.
std::optional<std::string> polished_to_type(std::string_view batch, std::string_view polished);

// The polish.log entries, line feeds of the texts written as blanks.
std::string polish_success_entry(std::string_view batch, std::string_view polished);
std::string polish_failure_entry(std::string_view error_message, std::string_view batch);

// Appends "[{utc}] {entry}\n" to polish.log in the log folder; a failure loses the entry.
void append_polish_log(std::string_view entry);

}  // namespace vekora::dictation
