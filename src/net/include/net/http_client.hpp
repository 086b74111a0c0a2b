// The HTTP client of the program's server requests (libcurl). Each use builds its own client
// with at most one setting, a whole-request time-out; every request runs its own transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::net {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

enum class HttpMethod { Get, Post };

struct HttpResponse;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<HttpHeader> headers;
  // Sent with a POST (with its Content-Length, also when empty); a GET sends no body.
  std::string body;
  // Where the answer's body goes, piece by piece as it arrives, in place of the response (whose
  // body then stays empty); it gets the final head with each piece. Runs on the transfer's
  // thread. An error it returns, or an exception it throws, stops the transfer and becomes the
  // request's Body error.
  using BodySink = std::function<Status(const HttpResponse& head, std::string_view chunk)>;
  BodySink body_sink;
  // The answer is complete with its final head: the status and headers count, and the body is
  // not read (a body that breaks off or never comes makes no difference).
  bool head_only = false;

  static HttpRequest get(std::string url);
  static HttpRequest post(std::string url, std::string body = {});
  HttpRequest& header(std::string name, std::string value);
  // "Authorization: Bearer {token}", the token unchanged.
  HttpRequest& bearer(std::string_view token);
  HttpRequest& content_type(std::string value) { return header("Content-Type", std::move(value)); }
};

struct HttpResponse {
  unsigned status = 0;
  std::vector<HttpHeader> headers;  // in the order received
  std::string body;

  // The value of the first header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
  // The Content-Length header's number, when there is one that is a number.
  std::optional<std::uint64_t> content_length() const;
};

struct HttpError {
  enum class Kind {
    Send,  // the request did not go out or no response head arrived (URL, name resolution,
           // connection, TLS, the time-out before the head)
    Body,  // the response head arrived, reading the body failed (the time-out included)
  };
  Kind kind;
  std::string message;  // the library's description, e.g. "Failed to connect to 127.0.0.1 port 1 ..."
};

template <class T>
using HttpResult = Result<T, HttpError>;

// What an answer to the program's requests to its server may bring; they are a few KiB.
inline constexpr std::uint64_t DEFAULT_MAX_BODY = 4 << 20;

struct HttpClientOptions {
  // Covers connecting, sending, the head and the whole body; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  TlsTrust trust;
  // Up to ten redirects are followed (never from https to plain http), and the answer is the
  // last one's; without, a redirect is the answer.
  bool follow_redirects = true;
  // The most bytes an answer's body may have, kept or given to a sink: a longer one, announced
  // by its Content-Length or found as the bytes arrive, fails the request with a Body error
  // then and there, and nothing of it is kept.
  std::uint64_t max_body = DEFAULT_MAX_BODY;
};

// A server address without any trailing "/", ready for a path to be appended.
std::string_view trim_trailing_slashes(std::string_view server_url);

class HttpClient {
 public:
  // Fails only when the HTTP library cannot be initialised.
  static Result<HttpClient> create(HttpClientOptions options = {});

  // Blocking. The peer's certificate and host name are always verified; redirects are not
  // followed (a 3xx is an answer like any other). Once *cancel turns true the transfer stops
  // within about a second with an error.
  HttpResult<HttpResponse> perform(const HttpRequest& request,
                                   const std::atomic<bool>* cancel = nullptr) const;

  // perform() on the runtime's blocking pool. A waiter that is cancelled stops the transfer
  // too, so no thread stays behind on a server that never answers.
  rt::Task<HttpResult<HttpResponse>> send(rt::Runtime& runtime, HttpRequest request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
  HttpClientOptions options_;
};

}  // namespace vekora::net
