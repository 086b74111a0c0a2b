// The one translation unit with the Beast WebSocket and TLS client templates; they take long to
// compile, so nothing else includes them.
#include "net/ws_connection.hpp"

#include <charconv>
#include <type_traits>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include "core/http_status.hpp"

namespace vekora::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto as_tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Where to connect, taken apart from the URL.
struct Endpoint {
  bool tls = false;
  std::string host;         // for the lookup, the certificate check and SNI
  bool host_is_ip = false;  // an IP literal gets no SNI and an address check
  std::string port;
  std::string host_header;  // host and port as the URL writes them
  std::string target;       // path and query
};

Result<Endpoint> parse_endpoint(std::string_view url) {
  // The URL carries the session token: no error text may quote it.
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(Error("invalid WebSocket URL"));
  const auto& u = *parsed;
  Endpoint ep;
  if (u.scheme_id() == boost::urls::scheme::wss) {
    ep.tls = true;
  } else if (u.scheme_id() != boost::urls::scheme::ws) {
    return fail(Error("unsupported URL scheme (expected ws or wss)"));
  }
  ep.host = u.host_address();
  if (ep.host.empty()) return fail(Error("invalid WebSocket URL: no host"));
  ep.host_is_ip = u.host_type() == boost::urls::host_type::ipv4 || u.host_type() == boost::urls::host_type::ipv6;
  if (u.has_port() && !u.port().empty()) {
    const std::string_view digits = u.port();
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
      return fail(Error("invalid WebSocket URL: bad port"));
    }
    ep.port = std::to_string(port);
  } else {
    ep.port = ep.tls ? "443" : "80";
  }
  ep.host_header = u.encoded_host_and_port();
  ep.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) {
    ep.target += '?';
    ep.target += u.encoded_query();
  }
  return ep;
}

// A cancelled task unwinds instead of reporting the cancellation as a failure.
rt::Task<void> rethrow_if_cancelled(const error_code& ec) {
  if (ec == asio::error::operation_aborted) co_await rt::throw_if_cancelled();
}

Error tls_handshake_error(SSL* ssl, const error_code& ec) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    return Error("TLS handshake failed",
                 Error(std::string("certificate verify failed (") + X509_verify_cert_error_string(verify) + ")"));
  }
  return Error("TLS handshake failed", Error(ec.message()));
}

// Client TLS settings: TLS 1.2 or later, the peer's certificate checked against the trusted
// authorities and the host name.
Result<std::unique_ptr<ssl::context>> make_tls_context(const TlsTrust& trust) {
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
  error_code ec;
  if (trust.ca_file) {
    ctx->load_verify_file(trust.ca_file->string(), ec);
    if (ec) return fail(Error("could not load the trusted certificates", Error(ec.message())));
  } else {
    ctx->set_default_verify_paths(ec);
    if (ec) return fail(Error("could not load the system's trusted certificates", Error(ec.message())));
  }
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

Status expect_host(SSL* ssl, const Endpoint& ep) {
  // OpenSSL's own check (rather than a verify callback) leaves a reason such as "hostname
  // mismatch" in the verify result.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  const int ok = ep.host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, ep.host.c_str())
                               : X509_VERIFY_PARAM_set1_host(param, ep.host.c_str(), 0);
  if (ok != 1) return fail(Error("could not set up the certificate check"));
  if (!ep.host_is_ip && SSL_set_tlsext_host_name(ssl, ep.host.c_str()) != 1) {
    return fail(Error("could not set the TLS server name"));
  }
  return {};
}

}  // namespace

// What the connection and its reader share. Used on the owner's strand only.
struct WsConnection::Impl {
  Impl(const rt::Executor& ex, std::unique_ptr<ssl::context> tls)
      : tls_context(std::move(tls)), resume(ex), settled(ex) {}
  virtual ~Impl() = default;

  virtual rt::Task<error_code> write(bool text, asio::const_buffer payload) = 0;
  virtual void close_socket() = 0;

  // Hands a message to the owner; the reader then waits until it has been taken.
  void deliver(WsMessage message) {
    slot = std::move(message);
    settled.cancel();
    waker.wake();
  }

  void reader_finished() {
    reader_done = true;
    settled.cancel();
  }

  // A write that Beast aborts (rather than fails) was stopped by the read side ending the
  // stream: a close, its end or a read failure. Waits until the reader has handed that on.
  rt::Task<void> wait_for_reader_verdict() {
    while (!reader_done && !slot) {
      settled.expires_at(rt::TimePoint::max());
      co_await settled.async_wait(as_tuple_awaitable);
      co_await rt::throw_if_cancelled();
    }
  }

  std::optional<WsMessage> take() {
    std::optional<WsMessage> message = std::move(slot);
    slot.reset();
    if (message) resume.cancel();
    return message;
  }

  void drop() {
    dropped = true;
    slot.reset();
    waker = rt::Waker();
    resume.cancel();
    close_socket();
  }

  // Outlives the stream that refers to it (the stream is a member of the derived class).
  std::unique_ptr<ssl::context> tls_context;
  std::optional<WsMessage> slot;
  rt::Waker waker;
  asio::steady_timer resume;   // the reader waits on it while slot holds a message
  asio::steady_timer settled;  // cancelled when the reader delivers a message or ends
  bool dropped = false;
  bool close_delivered = false;
  bool reader_done = false;
};

namespace {

template <class NextLayer>
struct StreamImpl final : WsConnection::Impl {
  StreamImpl(const rt::Executor& ex, std::unique_ptr<ssl::context> tls)
      : Impl(ex, std::move(tls)), ws(make_stream(ex, tls_context.get())) {}

  static websocket::stream<NextLayer> make_stream(const rt::Executor& ex, ssl::context* tls) {
    if constexpr (std::is_same_v<NextLayer, beast::tcp_stream>) {
      return websocket::stream<NextLayer>(ex);
    } else {
      return websocket::stream<NextLayer>(ex, *tls);
    }
  }

  rt::Task<error_code> write(bool text, asio::const_buffer payload) override {
    ws.text(text);
    auto [ec, n] = co_await ws.async_write(payload, as_tuple_awaitable);
    co_return ec;
  }

  void close_socket() override {
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  static rt::Task<void> read_loop(std::shared_ptr<StreamImpl> self) {
    auto& ws = self->ws;
    // A close frame is handed on as soon as it arrives: the read itself still has to echo it
    // and wait for the peer to end the TCP connection, which a peer may never do.
    ws.control_callback([raw = self.get()](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close || raw->dropped) return;
      const auto& reason = raw->ws.reason();
      WsMessage message{.kind = WsMessage::Kind::Close};
      if (reason.code != websocket::close_code::none) {
        message.close_frame = CloseFrame{static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size())};
      }
      raw->close_delivered = true;
      raw->deliver(std::move(message));
    });
    beast::flat_buffer buffer;
    for (;;) {
      auto [ec, n] = co_await ws.async_read(buffer, as_tuple_awaitable);
      if (self->dropped || self->close_delivered) break;
      WsMessage message;
      if (!ec) {
        message.kind = ws.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary;
        message.payload = beast::buffers_to_string(buffer.data());
        buffer.consume(n);
      } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
        message.kind = WsMessage::Kind::End;
      } else {
        message.kind = WsMessage::Kind::Failed;
        message.error = Error(ec.message());
      }
      const bool last = message.kind != WsMessage::Kind::Text && message.kind != WsMessage::Kind::Binary;
      self->deliver(std::move(message));
      if (last) break;
      while (self->slot && !self->dropped) {
        self->resume.expires_at(rt::TimePoint::max());
        co_await self->resume.async_wait(as_tuple_awaitable);
      }
      if (self->dropped) break;
    }
    ws.control_callback();
    self->reader_finished();
  }

  websocket::stream<NextLayer> ws;
};

using PlainImpl = StreamImpl<beast::tcp_stream>;
using TlsImpl = StreamImpl<beast::ssl_stream<beast::tcp_stream>>;

template <class Impl>
rt::Task<Status> open_websocket(Impl& impl, const Endpoint& ep) {
  auto& ws = impl.ws;
  // Whole messages in one frame each; no extension offered, no header of our own.
  ws.auto_fragment(false);
  websocket::response_type response;
  auto [ec] = co_await ws.async_handshake(response, ep.host_header, ep.target, as_tuple_awaitable);
  if (!ec) co_return Status();
  co_await rethrow_if_cancelled(ec);
  if (ec == websocket::error::upgrade_declined) {
    co_return fail(Error("HTTP error: " + http_status_text(response.result_int())));
  }
  co_return fail(Error("WebSocket handshake failed", Error(ec.message())));
}

rt::Task<Result<tcp::resolver::results_type>> resolve(const rt::Executor& ex, const Endpoint& ep) {
  tcp::resolver resolver(ex);
  auto [ec, results] = co_await resolver.async_resolve(ep.host, ep.port, as_tuple_awaitable);
  if (ec) {
    co_await rethrow_if_cancelled(ec);
    co_return fail(Error("could not resolve to any address", Error(ec.message())));
  }
  if (results.empty()) co_return fail(Error("could not resolve to any address"));
  co_return results;
}

rt::Task<Status> connect_tcp(beast::tcp_stream& stream, const tcp::resolver::results_type& addresses) {
  auto [ec, endpoint] = co_await stream.async_connect(addresses, as_tuple_awaitable);
  if (!ec) co_return Status();
  co_await rethrow_if_cancelled(ec);
  co_return fail(Error(ec.message()));
}

}  // namespace

rt::Task<Result<WsConnection>> WsConnection::connect(std::string_view url, const TlsTrust& trust) {
  auto endpoint = parse_endpoint(url);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  const Endpoint& ep = *endpoint;
  const auto ex = co_await asio::this_coro::executor;

  auto addresses = co_await resolve(ex, ep);
  if (!addresses) co_return fail(std::move(addresses).error());

  if (!ep.tls) {
    auto impl = std::make_shared<PlainImpl>(ex, nullptr);
    if (auto s = co_await connect_tcp(impl->ws.next_layer(), *addresses); !s) co_return fail(s.error());
    if (auto s = co_await open_websocket(*impl, ep); !s) co_return fail(s.error());
    asio::co_spawn(ex, PlainImpl::read_loop(impl), [](std::exception_ptr) {});
    co_return WsConnection(impl);
  }

  auto tls = make_tls_context(trust);
  if (!tls) co_return fail(std::move(tls).error());
  auto impl = std::make_shared<TlsImpl>(ex, std::move(*tls));
  auto& ssl_stream = impl->ws.next_layer();
  if (auto s = expect_host(ssl_stream.native_handle(), ep); !s) co_return fail(s.error());
  if (auto s = co_await connect_tcp(beast::get_lowest_layer(impl->ws), *addresses); !s) co_return fail(s.error());
  {
    auto [ec] = co_await ssl_stream.async_handshake(ssl::stream_base::client, as_tuple_awaitable);
    if (ec) {
      co_await rethrow_if_cancelled(ec);
      co_return fail(tls_handshake_error(ssl_stream.native_handle(), ec));
    }
  }
  if (auto s = co_await open_websocket(*impl, ep); !s) co_return fail(s.error());
  asio::co_spawn(ex, TlsImpl::read_loop(impl), [](std::exception_ptr) {});
  co_return WsConnection(impl);
}

WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->drop();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

WsConnection::~WsConnection() {
  if (impl_) impl_->drop();
}

rt::Task<Status> WsConnection::send(bool text, const void* data, std::size_t size) {
  const auto ec = co_await impl_->write(text, asio::buffer(data, size));
  if (!ec) co_return Status();
  co_await rethrow_if_cancelled(ec);
  if (ec == asio::error::operation_aborted) co_await impl_->wait_for_reader_verdict();
  co_return fail(Error(ec.message()));
}

rt::Task<Status> WsConnection::send_text(std::string_view payload) {
  return send(true, payload.data(), payload.size());
}

rt::Task<Status> WsConnection::send_binary(std::span<const std::uint8_t> payload) {
  return send(false, payload.data(), payload.size());
}

std::optional<WsMessage> WsConnection::try_receive() { return impl_->take(); }

void WsConnection::set_receive_waker(rt::Waker waker) { impl_->waker = std::move(waker); }

rt::Task<WsMessage> WsConnection::receive() {
  auto ws = co_await rt::WaitSet::create();
  set_receive_waker(ws.waker());
  for (;;) {
    if (auto message = try_receive()) {
      set_receive_waker(rt::Waker());
      co_return std::move(*message);
    }
    try {
      co_await ws.wait();
    } catch (...) {
      set_receive_waker(rt::Waker());
      throw;
    }
  }
}

}  // namespace vekora::net
