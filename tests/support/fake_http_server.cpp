/*
 * Serves scripted HTTP/1.1 answers on the loopback interface, plain or over TLS, with one acceptor
 * thread and one blocking worker thread per connection. Each worker reads request heads and
 * Content-Length bodies, records every request under the shared mutex, finds the handler by path,
 * and then writes the answer or acts out the response's failure mode. Routes, recorded requests,
 * open descriptors and workers are shared state guarded by that one mutex. Its condition variable
 * wakes both the test thread's waiters and workers stalled until shutdown. The destructor shuts
 * every socket down first, which unblocks each thread so that the joins can finish.
 */
#include "support/fake_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/http_status.hpp"
#include "support/test_ca.hpp"

namespace vekora::test {

namespace {

// Largest request head buffered while looking for its blank line; a client that sends more without
// one is disconnected without an answer.
constexpr std::size_t kMaxHead = 64 * 1024;

// Compares ASCII letters case-insensitively; strings of different lengths are never equal, so
// "Host" matches "host" but not "hosts".
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Strips only spaces and tabs at both ends, the optional whitespace around a header name or value.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Linear search that returns the first match, so with a repeated header the earlier one wins.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

// One accepted connection, plain or TLS, with blocking reads and writes.
class Connection {
 public:
  // Does not own fd, which serve closes after this object is gone. Owns ssl, which is null for a
  // plain connection.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
  }

  // A plain connection has nothing to negotiate. For TLS, any result but 1 from SSL_accept means
  // the client did not finish the handshake, and the connection is dropped unanswered.
  bool handshake() { return !ssl_ || SSL_accept(ssl_) == 1; }

  // Reads more bytes into buf; false at the end of the stream or on an error.
  bool read_more(std::string& buf) {
    // Reads up to 16 KiB per call; whatever arrives (part of a head, or several pipelined
    // requests) is appended for the caller to split.
    char chunk[16384];
    const long n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // MSG_NOSIGNAL keeps a write to a closed plain socket from raising SIGPIPE; TLS writes
      // cannot pass that flag, which is why the constructor ignores the signal. Partial writes
      // loop until everything is sent.
      const long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                          : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

// Parses one request head ("GET /x HTTP/1.1\r\nName: value\r\n..."); false when malformed.
bool parse_head(std::string_view head, RecordedRequest& out, std::string& version) {
  // Example: "GET /a?b HTTP/1.1" gives s1 = 3 and s2 = 8, so method "GET", target "/a?b" and
  // version "HTTP/1.1". With only one space, s1 equals s2 and the head is refused.
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto s1 = request_line.find(' ');
  const auto s2 = request_line.rfind(' ');
  if (s1 == request_line.npos || s2 == s1) return false;
  out.method = std::string(request_line.substr(0, s1));
  out.target = std::string(request_line.substr(s1 + 1, s2 - s1 - 1));
  version = std::string(request_line.substr(s2 + 1));
  // With no line break, the head is the request line alone and has no headers.
  std::size_t pos = line_end == head.npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == head.npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    const auto colon = line.find(':');
    // Every header line needs a colon; names and values are trimmed, while their order and
    // spelling are kept.
    if (colon == line.npos) return false;
    out.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                             std::string(trim(line.substr(colon + 1))));
    pos = end + 2;
  }
  return true;
}

// A missing content_length leaves the length out entirely, which is how an endless stream is
// announced. Status codes without a known phrase get "Unknown".
std::string response_head(const FakeResponse& r, std::optional<std::uint64_t> content_length, bool close) {
  const auto reason = http_reason_phrase(r.status);
  std::string head =
      "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason.value_or("Unknown")) + "\r\n";
  for (const auto& [n, v] : r.headers) head += n + ": " + v + "\r\n";
  if (content_length) head += "Content-Length: " + std::to_string(*content_length) + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

}  // namespace

// Keeps everything before the first '?'; for "/v1/x?y=1" that is "/v1/x", and a target without a
// query is returned whole.
std::string RecordedRequest::path() const { return target.substr(0, target.find('?')); }

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

// Same as text, but with the JSON content type; the status is not checked.
FakeResponse FakeResponse::json(unsigned status, std::string body) {
  return text(status, std::move(body), "application/json");
}

FakeResponse FakeResponse::text(unsigned status, std::string body, std::string content_type) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

// Keeps the default status, which is never sent because the connection closes unanswered.
FakeResponse FakeResponse::drop() {
  FakeResponse r;
  r.kind = Kind::Drop;
  return r;
}

FakeResponse FakeResponse::stall() {
  FakeResponse r;
  r.kind = Kind::Stall;
  return r;
}

// Only half the body is sent: for a 10-byte body the head announces 10 bytes and 5 follow before
// the close.
FakeResponse FakeResponse::cut_body(unsigned status, std::string body) {
  FakeResponse r = json(status, std::move(body));
  r.kind = Kind::CutBody;
  return r;
}

FakeResponse FakeResponse::stall_body(unsigned status, std::string body) {
  FakeResponse r = json(status, std::move(body));
  r.kind = Kind::StallBody;
  return r;
}

// The piece is kept as the body, and stream repeats it; with no length set, the head carries no
// Content-Length.
FakeResponse FakeResponse::endless(unsigned status, std::string piece) {
  FakeResponse r = json(status, std::move(piece));
  r.kind = Kind::Stream;
  return r;
}

// The length counts bytes in total, not repetitions: length 10 with piece "abc" sends
// "abcabcabca".
FakeResponse FakeResponse::repeated(unsigned status, std::string piece, std::uint64_t length) {
  FakeResponse r = endless(status, std::move(piece));
  r.length = length;
  return r;
}

// State shared by the acceptor, the workers and the test thread; everything from mutex down is
// read and written under that lock.
struct FakeHttpServer::Impl {
  Options options;
  int listen_fd = -1;
  std::uint16_t port = 0;
  SSL_CTX* tls = nullptr;
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::string, Handler> routes;
  std::vector<RecordedRequest> requests;
  std::set<int> open_fds;
  std::vector<std::thread> workers;
  std::size_t accepted = 0;

  // accept4 blocks without the lock, and stopping is checked after each return. Once the
  // destructor shuts the listening socket down, the failed accept ends the loop, and a connection
  // accepted during that race is closed at once. Each connection gets its own worker thread, kept
  // in workers for the destructor to join.
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      std::lock_guard lock(mutex);
      if (stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      if (fd < 0) continue;
      ++accepted;
      open_fds.insert(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Waits d, or until the server stops; false when it stopped.
  bool wait(std::optional<std::chrono::milliseconds> d) {
    // Returns true when d elapses with the server still running. While the server is stopping, it
    // returns false at once or as soon as it is notified. Without d it waits only for shutdown.
    std::unique_lock lock(mutex);
    if (d) return !changed.wait_for(lock, *d, [&] { return stopping; });
    changed.wait(lock, [&] { return stopping; });
    return false;
  }

  // The request is recorded before the handler runs, so a test sees it even when the answer is
  // delayed or stalled. The handler is copied out and called without the lock, so it may use the
  // server's own methods. The notify wakes wait_for_requests.
  FakeResponse answer(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (const auto it = routes.find(request.path()); it != routes.end()) handler = it->second;
    }
    changed.notify_all();
    if (!handler) return FakeResponse::text(404, "");
    return handler(request);
  }

  // The SSL object is handed to Connection, whose destructor frees it before the descriptor is
  // closed.
  void serve(int fd) {
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(tls);
      SSL_set_fd(ssl, fd);
    }
    {
      Connection conn(fd, ssl);
      if (conn.handshake()) serve_requests(conn);
    }
    // Removing and closing the descriptor under the lock keeps the destructor from shutting down a
    // descriptor number after it was closed and possibly reused.
    std::lock_guard lock(mutex);
    open_fds.erase(fd);
    ::close(fd);
  }

  // Until the length is sent, the client goes away or the server stops (which shuts the
  // connection down under the write).
  static void stream(Connection& conn, const FakeResponse& r) {
    // Every stream ends the connection, so its head always says Connection: close.
    if (!conn.write_all(response_head(r, r.length, true))) return;
    std::string piece;
    // The body is repeated into one piece of at least 64 KiB ("x" when the body is empty), so each
    // write sends a large block while the server holds only that piece.
    while (piece.size() < 64 * 1024)
      piece += r.body.empty() ? std::string_view("x") : std::string_view(r.body);
    // Example: length 100000 with a 65536-byte piece writes 65536 bytes, then 34464; sent reaches
    // 131072 and the loop stops. Without a length, the loop ends only when a write fails.
    for (std::uint64_t sent = 0; !r.length || sent < *r.length; sent += piece.size()) {
      const auto left = r.length ? *r.length - sent : piece.size();
      if (!conn.write_all(std::string_view(piece).substr(0, std::min<std::uint64_t>(left, piece.size()))))
        return;
    }
  }

  // buf carries bytes past the current request into the next round, so pipelined requests on a
  // kept-alive connection are served in order.
  void serve_requests(Connection& conn) {
    std::string buf;
    for (;;) {
      std::size_t head_end;
      while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        // The size is checked before reading, so a head is given up only after more than kMaxHead
        // bytes arrive without a blank line.
        if (buf.size() > kMaxHead || !conn.read_more(buf)) return;
      }
      RecordedRequest request;
      std::string version;
      if (!parse_head(std::string_view(buf).substr(0, head_end), request, version)) {
        conn.write_all(response_head(FakeResponse::text(400, ""), 0, true));
        return;
      }
      // A missing Content-Length means no body. An empty or non-digit value gets 400 and any
      // Transfer-Encoding gets 501; both also close the connection.
      const std::string length_text = request.header("Content-Length").value_or("0");
      const bool chunked = request.header("Transfer-Encoding").has_value();
      if (chunked || length_text.empty() ||
          length_text.find_first_not_of("0123456789") != std::string::npos) {
        // Only Content-Length bodies are understood.
        conn.write_all(response_head(FakeResponse::text(chunked ? 501 : 400, ""), 0, true));
        return;
      }
      const std::size_t length = std::stoul(length_text);
      // Drops the head and the four bytes of its blank line, so buf starts at the body.
      buf.erase(0, head_end + 4);
      while (buf.size() < length) {
        if (!conn.read_more(buf)) return;
      }
      request.body = buf.substr(0, length);
      buf.erase(0, length);
      const auto connection = request.header("Connection");
      // HTTP/1.0, or Connection: close in any letter case, closes the connection after the answer;
      // otherwise it stays open for the next request.
      const bool close = version == "HTTP/1.0" || (connection && iequals(*connection, "close"));

      const FakeResponse r = answer(request);
      // A delay cut short by shutdown sends nothing at all.
      if (r.delay.count() > 0 && !wait(r.delay)) return;
      switch (r.kind) {
        case FakeResponse::Kind::Drop:
          return;
        case FakeResponse::Kind::Stall:
          // Blocks until the destructor sets stopping and notifies, then returns so that serve
          // closes the connection.
          wait(std::nullopt);
          return;
        case FakeResponse::Kind::CutBody:
          conn.write_all(response_head(r, r.body.size(), true) + r.body.substr(0, r.body.size() / 2));
          return;
        case FakeResponse::Kind::StallBody:
          if (conn.write_all(response_head(r, r.body.size(), true))) wait(std::nullopt);
          return;
        case FakeResponse::Kind::Stream:
          stream(conn, r);
          return;
        case FakeResponse::Kind::Answer:
          // A failed write or a closing request ends the connection; otherwise the loop reads the
          // next request on it.
          if (!conn.write_all(response_head(r, r.body.size(), close) + r.body) || close) return;
          break;
      }
    }
  }
};

FakeHttpServer::FakeHttpServer(Options options) : impl_(std::make_unique<Impl>()) {
  // The signal is ignored for the whole process, because SSL_write has no MSG_NOSIGNAL flag and a
  // client that went away would otherwise end the test process.
  std::signal(SIGPIPE, SIG_IGN);  // a TLS write to a peer that went away
  impl_->options = options;
  if (options.tls) {
    const auto& certs = test_certificates();
    impl_->tls = SSL_CTX_new(TLS_server_method());
    // Failing to load the certificate or key throws from the constructor before any socket or
    // thread exists.
    if (!impl_->tls || SSL_CTX_use_certificate_chain_file(impl_->tls, certs.localhost.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls, certs.localhost.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("fake HTTP server: cannot load the test certificate");
    }
  }
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at zero so the system picks a free one; getsockname then reads it back into
  // addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (impl_->listen_fd < 0 ||
      ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0 ||
      ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fake HTTP server: cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(addr.sin_port);
  // The thread gets the raw Impl pointer; impl_ outlives the thread because the destructor joins
  // it first.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

FakeHttpServer::~FakeHttpServer() {
  std::vector<std::thread> workers;
  {
    // Setting stopping and shutting every socket down under one lock means no worker can be added,
    // or close its descriptor, in between. The shutdown unblocks accept, recv and send in every
    // thread.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    ::shutdown(impl_->listen_fd, SHUT_RDWR);
    for (const int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers waiting in wait for a delay or a stall.
  impl_->changed.notify_all();
  impl_->acceptor.join();
  {
    // No new workers after the acceptor has ended.
    std::lock_guard lock(impl_->mutex);
    // Workers are moved out under the lock and joined without it, since each worker takes the lock
    // to remove its descriptor on the way out.
    workers.swap(impl_->workers);
  }
  for (auto& t : workers) t.join();
  ::close(impl_->listen_fd);
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}

std::uint16_t FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

// The response is copied into the handler, so later changes to the caller's object do not affect
// the route; every request gets the same answer.
void FakeHttpServer::on(std::string path, FakeResponse response) {
  on(std::move(path), Handler([response](const RecordedRequest&) { return response; }));
}

void FakeHttpServer::on(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  // A later call to on for the same path replaces the earlier handler.
  impl_->routes[std::move(path)] = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Woken by answer after each recorded request; the count includes requests recorded before this
// call.
bool FakeHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= n; });
}

std::size_t FakeHttpServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  // Counts accepted sockets, not requests: all requests on one kept-alive connection add one in
  // total.
  return impl_->accepted;
}

}  // namespace vekora::test
