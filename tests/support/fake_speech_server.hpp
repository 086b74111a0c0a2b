// A fake of the maker's speech server on 127.0.0.1: a WebSocket server (plain or TLS) that
// records everything a client sends and plays a script of replies per connection.
//
//   FakeSpeechServer server;                      // plain ws on a free port
//   server.add_script({fake_stt::wait_for_end_of_audio(),
//                      fake_stt::send_tokens({{"안녕.", true, 0, 900}}),
//                      fake_stt::send_finished()});
//   ... run a session against server.server_url() ...
//   auto c = server.connection(0);                // what the client sent, in order
//
// Connections take the added scripts in order of arrival, then the default script (which
// stays silent until the client goes). After its last step a script keeps reading, so a
// connection stays open until a step or the client ends it. Every method is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "support/test_ca.hpp"

namespace vekora::test {

// One message a client sent.
struct ReceivedMessage {
  enum class Kind { Text, Binary, Close };
  Kind kind = Kind::Text;
  std::string payload;                      // Text, Binary; the reason of a Close
  std::optional<std::uint16_t> close_code;  // Close: none when the close had no body
  std::chrono::steady_clock::time_point at;

  bool is_end_of_audio() const { return kind == Kind::Text && payload.empty(); }
  bool is_keepalive() const { return kind == Kind::Text && payload == R"({"type":"keepalive"})"; }
};

// One client connection, from its upgrade request on.
struct ConnectionRecord {
  std::string target;  // path and query of the upgrade request ("/stt?token=...")
  std::vector<std::pair<std::string, std::string>> headers;  // of the upgrade request, in order
  bool rejected = false;                                     // the upgrade was answered with an HTTP error
  std::vector<ReceivedMessage> messages;
  bool ended = false;  // the connection is over (either side ended it)
  std::chrono::steady_clock::time_point opened_at;

  std::size_t binary_bytes() const;  // all binary payload bytes so far
  std::size_t count_end_of_audio() const;
  std::size_t count_keepalives() const;
  std::vector<const ReceivedMessage*> binary_messages() const;
};

// A token as the server sends it; absent fields are left out of the JSON.
struct FakeToken {
  std::string text;
  std::optional<bool> is_final = true;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
};

namespace fake_stt {

struct SendText {
  std::string payload;
};
struct SendBinary {
  std::string payload;
};
struct SendPing {};
// A close message with this code and reason; the connection then ends.
struct Close {
  std::uint16_t code;
  std::string reason;
};
// A close message without a body.
struct CloseWithoutFrame {};
// Ends the TCP connection (no close message, no TLS close_notify).
struct Drop {};
struct Sleep {
  std::chrono::milliseconds duration;
};
// Waits until the condition holds over what this connection has received (checked on each
// message), or the connection ends (which ends the script). Must not call the server.
struct WaitUntil {
  std::function<bool(const ConnectionRecord&)> condition;
};

using Step = std::variant<SendText, SendBinary, SendPing, Close, CloseWithoutFrame, Drop, Sleep, WaitUntil>;

inline Step send_text(std::string payload) { return SendText{std::move(payload)}; }
inline Step send_json(const Json& value) { return SendText{compact_json(value)}; }
// {"tokens":[...]} and, when finished, "finished": true in the same message.
Step send_tokens(const std::vector<FakeToken>& tokens, bool finished = false);
inline Step send_finished() { return SendText{R"({"finished":true})"}; }
inline Step send_binary(std::string payload) { return SendBinary{std::move(payload)}; }
inline Step send_ping() { return SendPing{}; }
inline Step close(std::uint16_t code, std::string reason) { return Close{code, std::move(reason)}; }
inline Step close_without_frame() { return CloseWithoutFrame{}; }
inline Step drop_connection() { return Drop{}; }
inline Step sleep(std::chrono::milliseconds d) { return Sleep{d}; }
inline Step wait_until(std::function<bool(const ConnectionRecord&)> condition) {
  return WaitUntil{std::move(condition)};
}
Step wait_for_audio_bytes(std::size_t bytes);
Step wait_for_end_of_audio(std::size_t count = 1);
Step wait_for_keepalive(std::size_t count = 1);
Step wait_for_messages(std::size_t count);

}  // namespace fake_stt

// What one connection does.
struct ConnectionScript {
  ConnectionScript() = default;
  ConnectionScript(std::initializer_list<fake_stt::Step> s) : steps(s) {}
  ConnectionScript(std::vector<fake_stt::Step> s) : steps(std::move(s)) {}  // NOLINT: implicit by design
  // Answer the upgrade request with this HTTP status instead of accepting it.
  static ConnectionScript reject(unsigned http_status) {
    ConnectionScript s;
    s.reject_status = http_status;
    return s;
  }

  std::optional<unsigned> reject_status;
  std::vector<fake_stt::Step> steps;
};

class FakeSpeechServer {
 public:
  struct Options {
    bool tls = false;
    // The server's certificate for TLS; test_certificates().localhost when none.
    std::optional<KeyPair> certificate;
  };

  FakeSpeechServer() : FakeSpeechServer(Options{}) {}
  explicit FakeSpeechServer(Options options);
  ~FakeSpeechServer();
  FakeSpeechServer(const FakeSpeechServer&) = delete;
  FakeSpeechServer& operator=(const FakeSpeechServer&) = delete;

  std::uint16_t port() const;
  // The server address as the configuration holds it: "http://{host}:{port}" or
  // "https://{host}:{port}".
  std::string server_url(std::string_view host = "127.0.0.1") const;

  // The script of the next connection that has none yet.
  void add_script(ConnectionScript script);
  // The script of connections beyond the added ones (at first: stay silent).
  void set_default_script(ConnectionScript script);
  // The maker's HTTP API on the same address (sign-in, account, notices): a request that asks
  // for no WebSocket upgrade on this path (without the query) gets this JSON answer and counts
  // as no connection.
  void answer_http(std::string path, unsigned status, std::string json_body);

  std::size_t connection_count() const;
  // A copy of connection i's record (in order of arrival).
  ConnectionRecord connection(std::size_t index) const;
  std::vector<ConnectionRecord> connections() const;

  // Waits until pred holds over all records (checked on every change) or the timeout passes;
  // returns whether it held. pred must not call the server.
  bool wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Until connection index exists and pred holds over its record.
  bool wait_for(std::size_t index, const std::function<bool(const ConnectionRecord&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool wait_for_connections(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Until connection index has ended.
  bool wait_for_end(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vekora::test
