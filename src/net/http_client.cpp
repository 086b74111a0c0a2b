#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "runtime/scope_exit.hpp"

namespace vekora::net {

namespace {

constexpr long MAX_REDIRECTS = 10;

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// A header that would split into two lines on the wire (a token with a line break, say).
bool is_unsafe_header(const HttpHeader& h) {
  const auto breaks = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
  };
  return h.name.empty() || h.name.find(':') != std::string::npos || breaks(h.name) || breaks(h.value);
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The statuses libcurl follows when it has a Location to go to.
bool is_followed_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Transfer {
  bool follow_redirects = false;
  const std::atomic<bool>* cancel = nullptr;
  const HttpRequest* request = nullptr;
  std::uint64_t max_body = 0;
  HttpResponse response;
  unsigned head_status = 0;
  bool head_done = false;  // the final (non-1xx) response head has been read
  bool stopped_at_head = false;
  std::uint64_t body_length = 0;
  std::optional<std::string> failure;  // why a callback of ours stopped the transfer
  bool callback_failed = false;        // one threw, with or without a failure text

  std::string too_large() const {
    return "the answer's body is longer than " + std::to_string(max_body) + " bytes";
  }
};

// libcurl is C: nothing may be thrown through it. A callback that fails says why and returns a
// count other than the one it was given, which stops the transfer.
template <class Body>
size_t guarded(Transfer& t, size_t length, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    try {
      t.failure = e.what();
    } catch (...) {  // out of memory for the text too: the fixed text below says enough
    }
  } catch (...) {
  }
  t.callback_failed = true;
  return length == 0 ? 1 : 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  return guarded(t, line.size(), [&]() -> size_t {
    if (line.starts_with("HTTP/")) {
      // A new response head (after a 100 Continue, for one): start over.
      t.response.headers.clear();
      const auto space = line.find(' ');
      t.head_status = space == line.npos ? 0 : static_cast<unsigned>(std::atoi(line.data() + space + 1));
    } else if (trim_ows(line).empty()) {
      // A redirect the library goes on to follow is not the answer; its head is dropped with the
      // next one's status line.
      const bool followed =
          t.follow_redirects && is_followed_redirect(t.head_status) && t.response.header("Location");
      if (t.head_status >= 200 && !followed) {
        t.head_done = true;
        t.response.status = t.head_status;
        if (t.request->head_only) {
          t.stopped_at_head = true;
          return 0;
        }
        if (const auto announced = t.response.content_length(); announced && *announced > t.max_body) {
          t.failure = t.too_large();
          return 0;
        }
      }
    } else if (const auto colon = line.find(':'); colon != line.npos) {
      t.response.headers.push_back(
          {std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
    }
    return line.size();
  });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * count);
  return guarded(t, chunk.size(), [&]() -> size_t {
    t.body_length += chunk.size();
    if (t.body_length > t.max_body) {
      t.failure = t.too_large();
      return 0;
    }
    if (const auto& sink = t.request->body_sink) {
      if (auto taken = sink(t.response, chunk); !taken) {
        t.failure = taken.error().full_text();
        return 0;
      }
    } else {
      t.response.body.append(chunk);
    }
    return chunk.size();
  });
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<Transfer*>(user)->cancel;
  return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.method = HttpMethod::Get;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body) {
  HttpRequest r;
  r.method = HttpMethod::Post;
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

HttpRequest& HttpRequest::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (ascii_iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  const auto value = header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::string_view trim_trailing_slashes(std::string_view server_url) {
  while (server_url.ends_with('/')) server_url.remove_suffix(1);
  return server_url;
}

Result<HttpClient> HttpClient::create(HttpClientOptions options) {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    return fail(Error(std::string("cannot initialise the HTTP library: ") + curl_easy_strerror(init)));
  }
  return HttpClient(std::move(options));
}

HttpResult<HttpResponse> HttpClient::perform(const HttpRequest& request,
                                             const std::atomic<bool>* cancel) const {
  const auto send_error = [](std::string message) {
    return fail(HttpError{HttpError::Kind::Send, std::move(message)});
  };
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return send_error("cannot create an HTTP transfer");
  CURL* c = easy.get();

  curl_slist* raw_list = nullptr;
  bool has_content_type = false;
  for (const auto& h : request.headers) {
    if (is_unsafe_header(h)) return send_error("invalid HTTP header " + h.name);
    has_content_type = has_content_type || ascii_iequals(h.name, "Content-Type");
    raw_list = curl_slist_append(raw_list, (h.name + ": " + h.value).c_str());
  }
  // No "Expect: 100-continue" round trip, and no form content type of libcurl's own on a POST
  // that names none.
  raw_list = curl_slist_append(raw_list, "Expect:");
  if (!has_content_type) raw_list = curl_slist_append(raw_list, "Content-Type:");
  const std::unique_ptr<curl_slist, ListDeleter> list(raw_list);

  Transfer transfer;
  transfer.follow_redirects = options_.follow_redirects;
  transfer.cancel = cancel;
  transfer.request = &request;
  transfer.max_body = options_.max_body;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (options_.follow_redirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // What was asked over TLS is never fetched in the clear.
    curl_easy_setopt(
        c, CURLOPT_REDIR_PROTOCOLS_STR,
        ascii_iequals(std::string_view(request.url).substr(0, 6), "https:") ? "https" : "http,https");
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  // A proxy's answer to CONNECT is not the server's head (it would count as read before TLS).
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl reads no CA variables from the environment: a CA of our own, or the store the
  // OpenSSL variables name, goes here.
  const EnvironmentTrustStore environment = environment_trust_store();
  if (const auto& ca_file = options_.trust.ca_file ? options_.trust.ca_file : environment.file) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file->c_str());
  }
  if (!options_.trust.ca_file && environment.dir)
    curl_easy_setopt(c, CURLOPT_CAPATH, environment.dir->c_str());
  if (options_.timeout) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout->count()));
  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  if (transfer.stopped_at_head) return std::move(transfer.response);
  if (code != CURLE_OK) {
    std::string message = transfer.failure                    ? std::move(*transfer.failure)
                          : transfer.callback_failed          ? "the answer could not be handled"
                          : code == CURLE_ABORTED_BY_CALLBACK ? "the request was cancelled"
                          : error_text[0] != '\0'             ? std::string(error_text)
                                                              : std::string(curl_easy_strerror(code));
    return fail(
        HttpError{transfer.head_done ? HttpError::Kind::Body : HttpError::Kind::Send, std::move(message)});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<unsigned>(status);
  return std::move(transfer.response);
}

namespace {

// The client is a copy in the coroutine's frame: a task starts when it is first awaited, and
// the client it came from may be gone by then.
rt::Task<HttpResult<HttpResponse>> send_on_pool(rt::Runtime& runtime, HttpClient client,
                                                HttpRequest request) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Runs also when this task is cancelled while it waits: the transfer then stops too.
  const rt::ScopeExit stop{[cancel] { cancel->store(true); }};
  // A named job, not a lambda temporary inside the co_await: g++ 12 mishandles a lambda
  // temporary passed to a coroutine there (AddressSanitizer sees its strings freed from the
  // coroutine frame).
  auto transfer = [client = std::move(client), request = std::move(request), cancel] {
    return client.perform(request, cancel.get());
  };
  auto job = co_await runtime.spawn_blocking(std::move(transfer));
  if (!job) co_return fail(HttpError{HttpError::Kind::Send, job.error().message});
  co_return std::move(*job);
}

}  // namespace

rt::Task<HttpResult<HttpResponse>> HttpClient::send(rt::Runtime& runtime, HttpRequest request) const {
  return send_on_pool(runtime, *this, std::move(request));
}

}  // namespace vekora::net
