/*
 * Opens a WebSocket client connection from a ws or wss URL and wraps it in a movable handle.
 * connect parses the URL into an Endpoint, resolves its host, then passes the addresses to the
 * plain or TLS opener, which performs the handshake and starts the reader. The handle owns one
 * Impl: sending goes to its write, while receiving takes messages the reader delivered, either by
 * polling try_receive or by awaiting receive, which installs a waker until a message arrives.
 * Destroying or overwriting the handle calls drop on its Impl.
 */
#include "net/ws_connection.hpp"

#include <charconv>

#include <boost/url/parse.hpp>

#include "net/ws_impl.hpp"
#include "runtime/scope_exit.hpp"

namespace vekora::net {

namespace {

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
  ep.host_is_ip =
      u.host_type() == boost::urls::host_type::ipv4 || u.host_type() == boost::urls::host_type::ipv6;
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
  // The Host header keeps the port exactly as the URL wrote it, while ep.port holds only the
  // normalised digits.
  ep.host_header = u.encoded_host_and_port();
  // An empty path becomes "/" because the request line needs a target; the query is appended still
  // in its encoded form.
  ep.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) {
    ep.target += '?';
    ep.target += u.encoded_query();
  }
  return ep;
}

// Resolves on the calling coroutine's executor; a failed lookup goes through rethrow_if_cancelled
// before it is reported, and an empty answer counts as a failure too.
rt::Task<Result<tcp::resolver::results_type>> resolve(const Endpoint& ep) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(ep.host, ep.port, as_tuple_awaitable);
  if (ec) {
    co_await rethrow_if_cancelled(ec);
    co_return fail(Error("could not resolve to any address", Error(ec.message())));
  }
  if (results.empty()) co_return fail(Error("could not resolve to any address"));
  co_return results;
}

}  // namespace

rt::Task<Result<WsConnection>> WsConnection::connect(std::string_view url, const TlsTrust& trust) {
  auto endpoint = parse_endpoint(url);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  auto addresses = co_await resolve(*endpoint);
  if (!addresses) co_return fail(std::move(addresses).error());
  // Not one `?:` with a co_await on each side: GCC 12 destroys the result of that twice.
  ImplResult opened = fail(Error());
  if (endpoint->tls) {
    opened = co_await open_tls(*endpoint, *addresses, trust);
  } else {
    opened = co_await open_plain(*endpoint, *addresses);
  }
  if (!opened) co_return fail(std::move(opened).error());
  co_return WsConnection(std::move(*opened));
}

WsConnection::WsConnection(WsConnection&&) noexcept = default;
// The Impl this handle held is dropped before it takes other's, so that connection is not left
// running; self-assignment is skipped so a live connection isn't dropped.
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

// impl_ is dereferenced unchecked here and below, so a moved-from handle must not be used. A write
// ending in operation_aborted awaits wait_for_reader_verdict before the failure is returned.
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

// Each pass checks try_receive before waiting, so an already queued message returns at once; the
// scope guard clears the waker on every exit, cancellation included.
rt::Task<WsMessage> WsConnection::receive() {
  auto waits = co_await rt::WaitSet::create();
  set_receive_waker(waits.waker());
  const rt::ScopeExit clear{[this] { set_receive_waker(rt::Waker()); }};
  for (;;) {
    if (auto message = try_receive()) co_return std::move(*message);
    co_await waits.wait();
  }
}

}  // namespace vekora::net
