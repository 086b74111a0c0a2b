// Inside the WebSocket client: the Beast stream of a connection and its reader, for either
// next layer. Included only by ws_plain.cpp and ws_tls.cpp.
#pragma once

#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/http_status.hpp"
#include "net/ws_impl.hpp"

namespace vekora::net {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <class NextLayer>
struct StreamImpl : WsConnection::Impl {
  template <class... Args>
  explicit StreamImpl(const rt::Executor& ex, Args&&... args)
      : Impl(ex), ws(ex, std::forward<Args>(args)...) {}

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
        message.close_frame = CloseFrame{static_cast<std::uint16_t>(reason.code),
                                         std::string(reason.reason.data(), reason.reason.size())};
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
      } else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
        // The peer ended the connection without a close message (over TLS also without
        // close_notify, which truncates the stream).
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

inline rt::Task<Status> connect_tcp(beast::tcp_stream& stream, const tcp::resolver::results_type& addresses) {
  auto [ec, endpoint] = co_await stream.async_connect(addresses, as_tuple_awaitable);
  if (!ec) co_return Status();
  co_await rethrow_if_cancelled(ec);
  co_return fail(Error(ec.message()));
}

// The upgrade handshake, then the reader.
template <class NextLayer>
rt::Task<ImplResult> open_websocket(std::shared_ptr<StreamImpl<NextLayer>> impl, const Endpoint& ep) {
  auto& ws = impl->ws;
  // Whole messages in one frame each; no extension offered, no header of our own.
  ws.auto_fragment(false);
  ws.read_message_max(WS_MAX_MESSAGE);
  websocket::response_type response;
  auto [ec] = co_await ws.async_handshake(response, ep.host_header, ep.target, as_tuple_awaitable);
  if (ec) {
    co_await rethrow_if_cancelled(ec);
    if (ec == websocket::error::upgrade_declined) {
      co_return fail(Error("HTTP error: " + http_status_text(response.result_int())));
    }
    co_return fail(Error("WebSocket handshake failed", Error(ec.message())));
  }
  asio::co_spawn(ws.get_executor(), StreamImpl<NextLayer>::read_loop(impl), [](std::exception_ptr) {});
  co_return std::shared_ptr<WsConnection::Impl>(std::move(impl));
}

}  // namespace vekora::net
