// WebSocket over TLS ("wss"): TLS 1.2 or later, the server's certificate checked against the
// trusted authorities and the host name, SNI for host names.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/ws_stream.hpp"

namespace vekora::net {

namespace ssl = asio::ssl;

namespace {

// Builds a client context that refuses protocols below TLS 1.2 and requires a verified peer
// certificate. A configured CA file replaces the system's default store rather than adding to it,
// and failing to load either source fails the connection instead of going on without verification.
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

// For an IP literal the certificate must match the address and for a host name it must match the
// name; only a host name is also sent as SNI.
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

// A failed certificate check is reported by its verification reason, which says more than the
// handshake's error code; any other failure reports that code.
Error tls_handshake_error(SSL* ssl, const error_code& ec) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    return Error("TLS handshake failed", Error(std::string("certificate verify failed (") +
                                               X509_verify_cert_error_string(verify) + ")"));
  }
  return Error("TLS handshake failed", Error(ec.message()));
}

// The stream refers to its context, so the context is created first and goes last.
struct TlsContextHolder {
  std::unique_ptr<ssl::context> context;
};

struct TlsImpl final : private TlsContextHolder, public StreamImpl<beast::ssl_stream<beast::tcp_stream>> {
  TlsImpl(const rt::Executor& ex, std::unique_ptr<ssl::context> ctx)
      : TlsContextHolder{std::move(ctx)}, StreamImpl(ex, *context) {}
};

}  // namespace

rt::Task<ImplResult> open_tls(const Endpoint& ep, const tcp::resolver::results_type& addresses,
                              const TlsTrust& trust) {
  auto ctx = make_tls_context(trust);
  if (!ctx) co_return fail(std::move(ctx).error());
  // Ownership of the context moves into the Impl, so it lives exactly as long as the connection.
  auto impl = std::make_shared<TlsImpl>(co_await asio::this_coro::executor, std::move(*ctx));
  auto& tls = impl->ws.next_layer();
  // The expected host and SNI are set on the native handle before connecting, because the TLS
  // handshake reads both.
  if (auto s = expect_host(tls.native_handle(), ep); !s) co_return fail(s.error());
  if (auto s = co_await connect_tcp(beast::get_lowest_layer(impl->ws), addresses); !s)
    co_return fail(s.error());
  // The WebSocket upgrade only starts once TLS is established, and it then runs over the encrypted
  // stream.
  auto [ec] = co_await tls.async_handshake(ssl::stream_base::client, as_tuple_awaitable);
  if (ec) {
    co_await rethrow_if_cancelled(ec);
    co_return fail(tls_handshake_error(tls.native_handle(), ec));
  }
  co_return co_await open_websocket<beast::ssl_stream<beast::tcp_stream>>(std::move(impl), ep);
}

}  // namespace vekora::net
