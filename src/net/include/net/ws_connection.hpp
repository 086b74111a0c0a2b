// A WebSocket client connection ("ws" or "wss" with TLS 1.2 or later), used by one task.
//
// Every operation runs on the strand of the task that connected; call them from that task
// only. Incoming messages are read ahead by a reader of the connection's own, one message at
// a time, so the owner can poll for them (`try_receive` with a waker) from a loop that also
// waits for other things, without ever cancelling a read halfway through a frame. Pings are
// answered by the connection itself.
//
// Error texts name what failed in plain words ("could not resolve to any address",
// "Connection refused", "timed out", "certificate verify failed (...)", "HTTP error: 401
// Unauthorized") and never contain the URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/asio.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::net {

// The body of a close message: an RFC 6455 close code and the reason text.
struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
  bool operator==(const CloseFrame&) const = default;
};

// What the reader found next on the connection.
struct WsMessage {
  enum class Kind {
    Text,
    Binary,
    Close,   // the peer closed; close_frame is none when its close message had no body
    End,     // the stream ended without a close message
    Failed,  // reading failed; error says why
  };
  Kind kind = Kind::End;
  std::string payload;  // Text and Binary
  std::optional<CloseFrame> close_frame;
  Error error;
};

// The largest message the reader takes: the speech server's are a few hundred bytes. A longer
// one fails the read ("The WebSocket message exceeded the locally configured limit") before it
// is held whole.
inline constexpr std::size_t WS_MAX_MESSAGE = 1 << 20;

class WsConnection {
 public:
  // Opens the connection: name lookup, TCP (port 443 for "wss", 80 for "ws" unless the URL
  // names one), TLS for "wss" (the certificate checked against trust and the host name), then
  // the upgrade handshake with no header beyond the standard ones.
  static rt::Task<Result<WsConnection>> connect(std::string_view url, const TlsTrust& trust);

  WsConnection(WsConnection&&) noexcept;
  WsConnection& operator=(WsConnection&&) noexcept;
  // Drops the connection without a close message of its own.
  ~WsConnection();

  // One message each, sent as a single frame. At most one send at a time; the payload must
  // stay valid until the send completes. When a send fails because the peer had ended the
  // connection, the reader's account of that end (Close, End or Failed) is ready for
  // try_receive by the time the send returns.
  rt::Task<Status> send_text(std::string_view payload);
  rt::Task<Status> send_binary(std::span<const std::uint8_t> payload);

  // The next message if one has arrived; taking it lets the reader read the one after. After
  // Close, End or Failed nothing more arrives.
  std::optional<WsMessage> try_receive();
  // Woken whenever a message arrives.
  void set_receive_waker(rt::Waker waker);
  // Waits for the next message.
  rt::Task<WsMessage> receive();

  struct Impl;

 private:
  explicit WsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  rt::Task<Status> send(bool text, const void* data, std::size_t size);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vekora::net
