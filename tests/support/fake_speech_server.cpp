/*
 * Runs a scripted WebSocket speech server on the loopback interface, with everything on one
 * io_context thread driven by Boost.Asio coroutines. Each incoming HTTP request either gets a
 * configured plain JSON answer or becomes a ConnectionRecord paired with the next queued script,
 * or a copy of the default one. A reject status is answered over HTTP; otherwise a play coroutine
 * carries out the script's steps while read_loop records every message the client sends. Records,
 * scripts and HTTP answers live under one mutex shared with the test thread, whose wait methods
 * block on the condition variable that each change notifies. With TLS, a second listener
 * terminates TLS and relays the bytes to the plain listener, so both paths reach the same code.
 */
#include "support/fake_speech_server.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace vekora::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {
// Makes awaited operations return their error code in a tuple instead of throwing, so each
// coroutine checks failures itself.
constexpr auto as_tuple_awaitable = asio::as_tuple(asio::use_awaitable);
}  // namespace

// Counts the payload bytes of binary messages only; text, close and other messages add nothing.
std::size_t ConnectionRecord::binary_bytes() const {
  std::size_t total = 0;
  for (const auto& m : messages) {
    if (m.kind == ReceivedMessage::Kind::Binary) total += m.payload.size();
  }
  return total;
}

std::size_t ConnectionRecord::count_end_of_audio() const {
  std::size_t n = 0;
  for (const auto& m : messages) n += m.is_end_of_audio() ? 1 : 0;
  return n;
}

std::size_t ConnectionRecord::count_keepalives() const {
  std::size_t n = 0;
  for (const auto& m : messages) n += m.is_keepalive() ? 1 : 0;
  return n;
}

// The pointers point into messages, so they are valid only while this record lives and its
// messages are not changed.
std::vector<const ReceivedMessage*> ConnectionRecord::binary_messages() const {
  std::vector<const ReceivedMessage*> out;
  for (const auto& m : messages) {
    if (m.kind == ReceivedMessage::Kind::Binary) out.push_back(&m);
  }
  return out;
}

namespace fake_stt {

// Builds one JSON message with a "tokens" array. Each token always has "text" and has "is_final",
// "start_ms" and "end_ms" only when they are set. "finished": true is added only when finished is
// true, and never appears as false.
Step send_tokens(const std::vector<FakeToken>& tokens, bool finished) {
  Json list = Json::array();
  for (const auto& t : tokens) {
    Json token = Json::object();
    token["text"] = t.text;
    if (t.is_final) token["is_final"] = *t.is_final;
    if (t.start_ms) token["start_ms"] = *t.start_ms;
    if (t.end_ms) token["end_ms"] = *t.end_ms;
    list.push_back(std::move(token));
  }
  Json message = Json::object();
  message["tokens"] = std::move(list);
  if (finished) message["finished"] = true;
  return SendText{compact_json(message)};
}

// The condition is a total over the whole connection, counted from its start: after two 1600-byte
// frames, wait_for_audio_bytes(3200) holds at once.
Step wait_for_audio_bytes(std::size_t bytes) {
  return WaitUntil{[bytes](const ConnectionRecord& c) { return c.binary_bytes() >= bytes; }};
}
Step wait_for_end_of_audio(std::size_t count) {
  return WaitUntil{[count](const ConnectionRecord& c) { return c.count_end_of_audio() >= count; }};
}
Step wait_for_keepalive(std::size_t count) {
  return WaitUntil{[count](const ConnectionRecord& c) { return c.count_keepalives() >= count; }};
}
// Counts every recorded message, text, binary and close alike.
Step wait_for_messages(std::size_t count) {
  return WaitUntil{[count](const ConnectionRecord& c) { return c.messages.size() >= count; }};
}

}  // namespace fake_stt

struct FakeSpeechServer::Impl {
  explicit Impl(Options o) : options(std::move(o)) {}

  // Records and scripts: shared with the test's thread.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Indexes into records are handed out to coroutines and stay valid because records only grows.
  std::vector<ConnectionRecord> records;
  // Consumed from the front, one script per recorded connection, in the order the connections
  // arrive.
  std::deque<ConnectionScript> scripts;
  ConnectionScript default_script;
  // Keyed by path without the query; std::less<> allows lookup by string_view.
  std::map<std::string, std::pair<unsigned, std::string>, std::less<>> http_answers;  // by path

  Options options;
  std::unique_ptr<ssl::context> tls;
  std::uint16_t port = 0;        // where clients connect
  std::uint16_t plain_port = 0;  // the WebSocket server itself
  // Declared last so that it goes first: the coroutines it still holds refer to the members
  // above.
  asio::io_context io{1};
  std::thread thread;

  // The change runs under the lock, and the notify after it wakes wait_until on the test thread to
  // re-check its predicate. The record is looked up by index on each call because push_back may
  // move the records.
  template <class F>
  void update(std::size_t index, F&& change) {
    {
      std::lock_guard lock(mutex);
      change(records[index]);
    }
    changed.notify_all();
  }

  // The index is the record's position before it is pushed. The rejected flag is set here under
  // the same lock, so a test that sees the record also sees whether it was refused.
  std::pair<std::size_t, ConnectionScript> open_record(ConnectionRecord record) {
    std::pair<std::size_t, ConnectionScript> out;
    {
      std::lock_guard lock(mutex);
      out.first = records.size();
      records.push_back(std::move(record));
      if (!scripts.empty()) {
        out.second = std::move(scripts.front());
        scripts.pop_front();
      } else {
        out.second = default_script;
      }
      records.back().rejected = out.second.reject_status.has_value();
    }
    changed.notify_all();
    return out;
  }

  // Returns a copy so the answer can be sent after the lock is released.
  std::optional<std::pair<unsigned, std::string>> http_answer(std::string_view target) {
    std::lock_guard lock(mutex);
    const auto it = http_answers.find(target.substr(0, target.find('?')));
    if (it == http_answers.end()) return std::nullopt;
    return it->second;
  }

  // An ended connection counts as holding, so a WaitUntil step never blocks on a client that has
  // gone; play then stops at its next ended check.
  bool holds(std::size_t index, const std::function<bool(const ConnectionRecord&)>& condition) {
    std::lock_guard lock(mutex);
    return records[index].ended || condition(records[index]);
  }

  bool ended(std::size_t index) {
    std::lock_guard lock(mutex);
    return records[index].ended;
  }

  using Ws = websocket::stream<beast::tcp_stream>;

  // Shared by play and read_loop through shared_ptr, so the stream and the timer live until both
  // coroutines end.
  struct Live {
    Live(Ws&& s, std::size_t i) : ws(std::move(s)), news(ws.get_executor()), index(i) {}
    Ws ws;
    asio::steady_timer news;  // cancelled whenever something arrives
    std::size_t index;
  };

  // Does one read at a time on the stream. Each message is recorded with its arrival time and
  // kind, and cancelling the timer wakes a play coroutine waiting in a WaitUntil step.
  asio::awaitable<void> read_loop(std::shared_ptr<Live> live) {
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await live->ws.async_read(buffer, as_tuple_awaitable);
      ReceivedMessage message;
      message.at = std::chrono::steady_clock::now();
      if (!ec) {
        message.kind = live->ws.got_text() ? ReceivedMessage::Kind::Text : ReceivedMessage::Kind::Binary;
        message.payload = beast::buffers_to_string(buffer.data());
        // Consuming n bytes leaves the buffer empty for the next message.
        buffer.consume(n);
        update(live->index, [&](ConnectionRecord& r) { r.messages.push_back(std::move(message)); });
        live->news.cancel();
        continue;
      }
      // Only a close frame from the client adds a Close message, with its code when one was given
      // and its reason text; any other read error just ends the record.
      if (ec == websocket::error::closed) {
        message.kind = ReceivedMessage::Kind::Close;
        const auto& reason = live->ws.reason();
        if (reason.code != websocket::close_code::none) message.close_code = reason.code;
        message.payload.assign(reason.reason.data(), reason.reason.size());
        update(live->index, [&](ConnectionRecord& r) { r.messages.push_back(std::move(message)); });
      }
      // The record is marked ended on every exit, and the timer is cancelled so a waiting step
      // re-checks and sees the end.
      update(live->index, [](ConnectionRecord& r) { r.ended = true; });
      live->news.cancel();
      co_return;
    }
  }

  // Steps run in order. A failed write or ping, or a closing step, ends the script. A script that
  // runs out leaves the connection open with read_loop still reading.
  asio::awaitable<void> play(std::shared_ptr<Live> live, std::vector<fake_stt::Step> steps) {
    auto& ws = live->ws;
    for (auto& step : steps) {
      // Checked before each step, so nothing is sent on a connection the client has already ended.
      if (ended(live->index)) co_return;
      bool last = false;
      error_code ec;
      if (auto* s = std::get_if<fake_stt::SendText>(&step)) {
        ws.text(true);
        std::tie(ec, std::ignore) = co_await ws.async_write(asio::buffer(s->payload), as_tuple_awaitable);
      } else if (auto* s = std::get_if<fake_stt::SendBinary>(&step)) {
        ws.binary(true);
        std::tie(ec, std::ignore) = co_await ws.async_write(asio::buffer(s->payload), as_tuple_awaitable);
      } else if (std::holds_alternative<fake_stt::SendPing>(step)) {
        std::tie(ec) = co_await ws.async_ping({}, as_tuple_awaitable);
      } else if (auto* s = std::get_if<fake_stt::Close>(&step)) {
        websocket::close_reason reason;
        reason.code = s->code;
        reason.reason = s->reason;
        // The close's own error is not kept; the step ends the script either way.
        co_await ws.async_close(reason, as_tuple_awaitable);
        last = true;
      } else if (std::holds_alternative<fake_stt::CloseWithoutFrame>(step)) {
        // Closes with the default close reason, which carries no code.
        co_await ws.async_close(websocket::close_reason{}, as_tuple_awaitable);
        last = true;
      } else if (std::holds_alternative<fake_stt::Drop>(step)) {
        // A FIN without a close message: the client sees its stream end.
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_send, ec);
        last = true;
      } else if (auto* s = std::get_if<fake_stt::Sleep>(&step)) {
        asio::steady_timer timer(ws.get_executor(), s->duration);
        co_await timer.async_wait(as_tuple_awaitable);
      } else if (auto* s = std::get_if<fake_stt::WaitUntil>(&step)) {
        // Both coroutines run on the single io thread, so no message can be recorded between the
        // check and the start of the wait. The timer never expires on its own; only read_loop's
        // cancel wakes it.
        while (!holds(live->index, s->condition)) {
          live->news.expires_at(asio::steady_timer::time_point::max());
          co_await live->news.async_wait(as_tuple_awaitable);
        }
      }
      if (ec || last) co_return;
    }
  }

  // A plain HTTP answer, after which the server sends nothing more on the connection.
  static asio::awaitable<void> answer_and_close(beast::tcp_stream& stream, unsigned version, unsigned status,
                                                std::string content_type, std::string body) {
    // The reply uses the request's HTTP version. keep_alive(false) marks it as closing, and
    // prepare_payload sets the body length.
    http::response<http::string_body> response{static_cast<http::status>(status), version};
    response.set(http::field::content_type, content_type);
    response.body() = std::move(body);
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(stream, response, as_tuple_awaitable);
    error_code ignored;
    // Ends only the sending side, and a write error is ignored; the caller returns without reading
    // further.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::awaitable<void> serve(beast::tcp_stream stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // Exactly one HTTP request is read per connection.
    auto [ec, n] = co_await http::async_read(stream, buffer, request, as_tuple_awaitable);
    if (ec) co_return;

    // Only requests that are not upgrades look up a plain answer. Such a request with no answer
    // still gets a record and takes a script; its WebSocket accept then fails, which ends the
    // record.
    if (auto answer = websocket::is_upgrade(request) ? std::nullopt : http_answer(request.target())) {
      co_await answer_and_close(stream, request.version(), answer->first, "application/json",
                                std::move(answer->second));
      co_return;
    }

    // Header names and values are kept as the client sent them.
    ConnectionRecord record;
    record.target = std::string(request.target());
    for (const auto& field : request) {
      record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    record.opened_at = std::chrono::steady_clock::now();
    auto [index, script] = open_record(std::move(record));

    // A rejected connection is answered with that status and the body "rejected", and is never
    // upgraded.
    if (script.reject_status) {
      co_await answer_and_close(stream, request.version(), *script.reject_status, "text/plain", "rejected");
      update(index, [](ConnectionRecord& r) { r.ended = true; });
      co_return;
    }

    auto live = std::make_shared<Live>(Ws(std::move(stream)), index);
    // With auto-fragment off, each scripted payload goes out as a single frame.
    live->ws.auto_fragment(false);
    auto [accept_ec] = co_await live->ws.async_accept(request, as_tuple_awaitable);
    if (accept_ec) {
      update(index, [](ConnectionRecord& r) { r.ended = true; });
      co_return;
    }
    // play runs beside this coroutine, which goes on as the connection's read loop for the rest of
    // its life.
    asio::co_spawn(io, play(live, std::move(script.steps)), asio::detached);
    co_await read_loop(live);
  }

  // Ends on the first accept error. Each connection is served in its own coroutine, so a waiting
  // connection does not hold up the next accept.
  asio::awaitable<void> accept_plain(std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(as_tuple_awaitable);
      if (ec) co_return;
      asio::co_spawn(io, serve(beast::tcp_stream(std::move(socket))), asio::detached);
    }
  }

  // TLS is terminated in front of the plain server and the bytes relayed both ways: a
  // WebSocket server over TLS costs minutes of compile time, a relay seconds. An end of the
  // plain side ends the TLS side's TCP without close_notify, as a dropped connection does.
  using TlsSocket = ssl::stream<tcp::socket>;

  // Copies from one side to the other until `from` ends, then ends the sending side of `to`'s
  // TCP connection. The pointers keep both sides alive meanwhile.
  template <class From, class To>
  static asio::awaitable<void> relay(std::shared_ptr<TlsSocket> tls, std::shared_ptr<tcp::socket> plain,
                                     From& from, To& to, tcp::socket& to_tcp) {
    // Reads up to 16 KiB at a time; each chunk is written out in full before the next read.
    std::array<char, 16384> buffer;
    for (;;) {
      auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), as_tuple_awaitable);
      if (ec) break;
      auto [wec, w] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), as_tuple_awaitable);
      if (wec) break;
    }
    // Shutting down only the sending side lets the opposite relay keep running until its own
    // source ends.
    error_code ignored;
    to_tcp.shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    auto stream = std::make_shared<TlsSocket>(std::move(socket), *tls);
    // A failed handshake drops the connection without a record, since nothing reaches the plain
    // server.
    auto [ec] = co_await stream->async_handshake(ssl::stream_base::server, as_tuple_awaitable);
    if (ec) co_return;  // the client did not accept the certificate
    auto plain = std::make_shared<tcp::socket>(io);
    // The plain server sees the relayed connection as an ordinary client and records it the same
    // way.
    auto [cec] = co_await plain->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), plain_port),
                                               as_tuple_awaitable);
    if (cec) co_return;
    // The spawned relay copies from the client to the plain server. This coroutine copies the
    // other way and ends the sending half of the TLS side's TCP when the plain side ends.
    asio::co_spawn(io, relay(stream, plain, *stream, *plain, *plain), asio::detached);
    co_await relay(stream, plain, *plain, *stream, stream->next_layer());
  }

  asio::awaitable<void> accept_tls(std::shared_ptr<tcp::acceptor> acceptor) {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(as_tuple_awaitable);
      if (ec) co_return;
      asio::co_spawn(io, serve_tls(std::move(socket)), asio::detached);
    }
  }
};

FakeSpeechServer::FakeSpeechServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  auto& impl = *impl_;
  if (impl.options.tls) {
    // A certificate given in the options replaces the test localhost one; Asio's use_ calls throw
    // from the constructor when loading fails.
    const KeyPair pair = impl.options.certificate.value_or(test_certificates().localhost);
    impl.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    impl.tls->use_certificate_chain_file(pair.cert.string());
    impl.tls->use_private_key_file(pair.key.string(), ssl::context::pem);
  }
  // With port zero, the system chooses each listener's port, which is read back from
  // local_endpoint.
  const tcp::endpoint any_port(asio::ip::address_v4::loopback(), 0);
  auto plain = std::make_shared<tcp::acceptor>(impl.io, any_port);
  impl.plain_port = plain->local_endpoint().port();
  asio::co_spawn(impl.io, impl.accept_plain(plain), asio::detached);
  // Without TLS, clients use the plain port directly. With TLS, port becomes the TLS listener's
  // port, and the plain port is reached through the relay.
  impl.port = impl.plain_port;
  if (impl.tls) {
    auto secure = std::make_shared<tcp::acceptor>(impl.io, any_port);
    impl.port = secure->local_endpoint().port();
    asio::co_spawn(impl.io, impl.accept_tls(secure), asio::detached);
  }
  // The accept coroutines spawned above start once run begins on this thread, and run keeps going
  // while they wait for connections.
  impl.thread = std::thread([&impl] { impl.io.run(); });
}

FakeSpeechServer::~FakeSpeechServer() {
  // stop makes run return even though accepts and reads are still pending. The unfinished
  // coroutines are then destroyed with io, before the members they use.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeSpeechServer::port() const { return impl_->port; }

// Only the scheme and the port come from the server; the host is whatever the caller passes, and
// it must lead to the loopback address for a client to reach the server.
std::string FakeSpeechServer::server_url(std::string_view host) const {
  return std::string(impl_->options.tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(impl_->port);
}

// A queued script waits until a new connection finds it at the front of the queue; scripts are
// taken in the order they were added.
void FakeSpeechServer::add_script(ConnectionScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.push_back(std::move(script));
}

// Copied for each connection that arrives while the queue is empty; changing it affects only later
// connections.
void FakeSpeechServer::set_default_script(ConnectionScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_script = std::move(script);
}

// Replaces any earlier answer for the path. The path is matched without the query, and only for
// requests that are not WebSocket upgrades.
void FakeSpeechServer::answer_http(std::string path, unsigned status, std::string json_body) {
  std::lock_guard lock(impl_->mutex);
  impl_->http_answers.insert_or_assign(std::move(path), std::pair{status, std::move(json_body)});
}

std::size_t FakeSpeechServer::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records.size();
}

ConnectionRecord FakeSpeechServer::connection(std::size_t index) const {
  std::lock_guard lock(impl_->mutex);
  // at throws std::out_of_range for an index not yet recorded; the record is returned as a copy
  // taken under the lock.
  return impl_->records.at(index);
}

std::vector<ConnectionRecord> FakeSpeechServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

// pred runs on the test thread with the mutex held, once at the start and again after each
// notification. It must therefore not call the server's own methods, which take the same
// non-recursive mutex.
bool FakeSpeechServer::wait_until(const std::function<bool(const std::vector<ConnectionRecord>&)>& pred,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return pred(impl_->records); });
}

bool FakeSpeechServer::wait_for(std::size_t index, const std::function<bool(const ConnectionRecord&)>& pred,
                                std::chrono::milliseconds timeout) const {
  // Stays false until the indexed record exists, so a test may wait on a connection that has not
  // arrived yet.
  return wait_until([&](const auto& records) { return records.size() > index && pred(records[index]); },
                    timeout);
}

bool FakeSpeechServer::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  return wait_until([count](const auto& records) { return records.size() >= count; }, timeout);
}

bool FakeSpeechServer::wait_for_end(std::size_t index, std::chrono::milliseconds timeout) const {
  // ended is set when the client's connection ends, when a reject is answered, or when the upgrade
  // fails.
  return wait_for(
      index, [](const ConnectionRecord& r) { return r.ended; }, timeout);
}

}  // namespace vekora::test
