// Inside the WebSocket client: what a connection and its reader share, and the two ways of
// opening one. Plain and TLS streams each live in a translation unit of their own (ws_plain.cpp,
// ws_tls.cpp) because Beast's templates over them take long to compile.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "net/ws_connection.hpp"

namespace vekora::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

inline constexpr auto as_tuple_awaitable = asio::as_tuple(asio::use_awaitable);

// Where to connect, taken apart from the URL.
struct Endpoint {
  bool tls = false;
  std::string host;         // for the lookup, the certificate check and SNI
  bool host_is_ip = false;  // an IP literal gets no SNI and an address check
  std::string port;
  std::string host_header;  // host and port as the URL writes them
  std::string target;       // path and query
};

// A cancelled task unwinds instead of reporting the cancellation as a failure.
inline rt::Task<void> rethrow_if_cancelled(const error_code& ec) {
  if (ec == asio::error::operation_aborted) co_await rt::throw_if_cancelled();
}

// Used on the owner's strand only.
struct WsConnection::Impl {
  explicit Impl(const rt::Executor& ex) : resume(ex), settled(ex) {}
  virtual ~Impl() = default;

  virtual rt::Task<error_code> write(bool text, asio::const_buffer payload) = 0;
  virtual void close_socket() = 0;

  // Hands a message to the owner; the reader then waits until it has been taken.
  void deliver(WsMessage message) {
    slot = std::move(message);
    settled.cancel();
    waker.wake();
  }

  std::optional<WsMessage> take() {
    std::optional<WsMessage> message = std::move(slot);
    slot.reset();
    if (message) resume.cancel();
    return message;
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

  void drop() {
    dropped = true;
    slot.reset();
    waker = rt::Waker();
    resume.cancel();
    close_socket();
  }

  std::optional<WsMessage> slot;
  rt::Waker waker;
  asio::steady_timer resume;   // the reader waits on it while slot holds a message
  asio::steady_timer settled;  // cancelled when the reader delivers a message or ends
  bool dropped = false;
  bool close_delivered = false;
  bool reader_done = false;
};

using ImplResult = Result<std::shared_ptr<WsConnection::Impl>>;

// TCP to one of the addresses, then the upgrade; the reader runs once it succeeded.
rt::Task<ImplResult> open_plain(const Endpoint& ep, const tcp::resolver::results_type& addresses);
// The same with TLS between them, the certificate checked against trust and the host.
rt::Task<ImplResult> open_tls(const Endpoint& ep, const tcp::resolver::results_type& addresses,
                              const TlsTrust& trust);

}  // namespace vekora::net
