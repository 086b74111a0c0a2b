// WebSocket over plain TCP ("ws").
#include "net/ws_stream.hpp"

namespace vekora::net {

using PlainImpl = StreamImpl<beast::tcp_stream>;

// Connects the TCP stream to the resolved addresses, trying them in turn, then runs the upgrade; a
// failed connect returns before any reader exists.
rt::Task<ImplResult> open_plain(const Endpoint& ep, const tcp::resolver::results_type& addresses) {
  auto impl = std::make_shared<PlainImpl>(co_await asio::this_coro::executor);
  if (auto s = co_await connect_tcp(impl->ws.next_layer(), addresses); !s) co_return fail(s.error());
  co_return co_await open_websocket(std::move(impl), ep);
}

}  // namespace vekora::net
