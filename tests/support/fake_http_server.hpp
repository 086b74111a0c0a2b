// A scripted HTTP/1.1 server on 127.0.0.1 standing in for the maker's server (and Google's
// token endpoint) in tests: plain or TLS (the test CA's localhost certificate), one scripted
// answer per path, every request recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekora::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // the path with its query, as sent
  HeaderList headers;  // in the order sent, names as sent
  std::string body;

  std::string path() const;  // target without the query
  // The value of the first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeResponse {
  enum class Kind {
    Answer,     // status, headers and body (Content-Length added)
    Drop,       // close the connection without answering
    Stall,      // never answer; the connection is closed when the server stops
    CutBody,    // the head announces the whole body, half of it is sent, then the connection closes
    StallBody,  // the head announces the whole body, none of it comes until the server stops
    Stream,     // the body repeated up to length bytes (announced), or without end (no length)
  };
  Kind kind = Kind::Answer;
  unsigned status = 200;
  HeaderList headers;
  std::string body;
  std::optional<std::uint64_t> length;  // Stream
  std::chrono::milliseconds delay{0};  // before anything is sent

  static FakeResponse json(unsigned status, std::string body);
  static FakeResponse text(unsigned status, std::string body,
                           std::string content_type = "text/plain; charset=utf-8");
  static FakeResponse drop();
  static FakeResponse stall();
  static FakeResponse cut_body(unsigned status, std::string body);
  static FakeResponse stall_body(unsigned status, std::string body);
  // Made as it is sent, so the server holds no more than one piece of it.
  static FakeResponse endless(unsigned status, std::string piece);
  static FakeResponse repeated(unsigned status, std::string piece, std::uint64_t length);
  FakeResponse& after(std::chrono::milliseconds d) {
    delay = d;
    return *this;
  }
};

struct FakeHttpServerOptions {
  bool tls = false;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;
  using Options = FakeHttpServerOptions;

  // Listens on 127.0.0.1 on a port of the system's choice.
  explicit FakeHttpServer(Options options = {});
  // Closes every connection (stalled ones too) and joins the server's threads.
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}".
  std::string url() const;

  // The answer to every request whose path (without the query) is path, whatever the method.
  // Paths without an answer get 404 with an empty body.
  void on(std::string path, FakeResponse response);
  void on(std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least n requests have arrived; false when the time runs out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Connections accepted so far (keep-alive reuses one).
  std::size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vekora::test
