/*
 * Tests for HttpClient against FakeHttpServer on loopback. They cover the request and response
 * shape; how failures sort into Send and Body errors; refusing bad headers; proxies and TLS trust;
 * redirects; streaming into a body sink; body size limits; head-only requests; and cancellation by
 * flag or by aborting an async send on an rt::Runtime. A response with any status is a success;
 * only transport and body problems are errors, each with a kind and a message. client()
 * dereferences the result of create without checking it.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <thread>

#include "net/http_client.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/scoped_variable.hpp"
#include "support/test_ca.hpp"

namespace vekora::net {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

// Each call builds a fresh client with the given options.
HttpClient client(HttpClientOptions options = {}) { return *HttpClient::create(std::move(options)); }

TEST(HttpClient, PostCarriesHeadersAndBodyAndGivesStatusHeadersAndBody) {
  FakeHttpServer server;
  FakeResponse answer = FakeResponse::json(201, R"({"ok":true})");
  answer.headers.emplace_back("X-Note", "한글 value");
  server.on("/polish", answer);

  // The query is sent verbatim, %2F included. bearer adds the "Bearer " prefix and keeps the space
  // inside the token. Response header lookup ignores case, and a non-ASCII header value survives.
  auto r = client().perform(HttpRequest::post(server.url() + "/polish?x=1&y=%2F", R"({"text":"안녕"})")
                                .bearer("tok en")
                                .content_type("application/json"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201u);
  EXPECT_EQ(r->body, R"({"ok":true})");
  EXPECT_EQ(r->header("x-note"), "한글 value");
  EXPECT_EQ(r->header("content-type"), "application/json");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/polish?x=1&y=%2F");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok en");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // No Expect header is added to a POST with a body.
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  EXPECT_EQ(requests[0].body, R"({"text":"안녕"})");
}

TEST(HttpClient, GetAndAnEmptyPostSendNoBodyAndNoContentTypeOfTheirOwn) {
  FakeHttpServer server;
  server.on("/me", FakeResponse::text(500, "<html>oops</html>", "text/html"));
  server.on("/auth/logout", FakeResponse::text(204, ""));

  auto me = client().perform(HttpRequest::get(server.url() + "/me").bearer("t"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 500u);  // a status is an answer, not an error
  EXPECT_EQ(me->body, "<html>oops</html>");
  // A POST without a body still sends Content-Length 0 but adds no Content-Type.
  auto logout = client().perform(HttpRequest::post(server.url() + "/auth/logout"));
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 204u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].header("Content-Length"), "0");
  EXPECT_EQ(requests[1].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, FailuresAreSendOrBodyErrorsWithTheLibrarysText) {
  FakeHttpServer server;
  server.on("/drop", FakeResponse::drop());
  server.on("/cut", FakeResponse::cut_body(200, R"({"text":"a long enough body"})"));
  server.on("/stall", FakeResponse::stall());
  server.on("/late", FakeResponse::json(200, "{}").after(3s));

  struct Case {
    const char* name;
    std::string url;
    HttpClientOptions options;
    HttpError::Kind kind;
    std::string text;  // part of the message
  };
  // An empty expected text matches any message, since find("") is 0. A connection dropped before
  // the head, or a missing head, is a Send error, while a body cut after the head is a Body error.
  // {300ms} sets the first option, which the "timed out" messages show to be a time limit shorter
  // than the 3 s delay.
  const Case cases[] = {
      {"refused", "http://127.0.0.1:1/x", {}, HttpError::Kind::Send, "Couldn't connect to server"},
      {"dropped", server.url() + "/drop", {}, HttpError::Kind::Send, ""},
      {"cut body", server.url() + "/cut", {}, HttpError::Kind::Body, ""},
      {"no head in time", server.url() + "/stall", {300ms}, HttpError::Kind::Send, "timed out"},
      {"answer too late", server.url() + "/late", {300ms}, HttpError::Kind::Send, "timed out"},
      {"not http", "file:///etc/hostname", {}, HttpError::Kind::Send, ""},
      {"no URL", "", {}, HttpError::Kind::Send, ""},
  };
  for (const auto& c : cases) {
    auto r = client(c.options).perform(HttpRequest::get(c.url));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty()) << c.name;
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << c.name << ": " << r.error().message;
  }
}

TEST(HttpClient, AHeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
  FakeHttpServer server;
  // A CR LF inside a header value is rejected. No connection reaching the server shows that the
  // check runs before connecting.
  auto r = client().perform(HttpRequest::get(server.url() + "/me").bearer("token\r\nX-Injected: 1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpError::Kind::Send);
  EXPECT_EQ(server.connections(), 0u);
}

// A proxy that agrees to CONNECT and then answers with something that is not TLS.
class ConnectThenJunkProxy {
 public:
  ConnectThenJunkProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      // accept fails once the destructor shuts the listening socket, so the thread also ends when
      // no client ever connected.
      if (peer < 0) return;
      std::string head;
      char buffer[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 Connection established\r\n\r\nthis is not TLS\r\n\r\n";
      (void)!::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  // Shutdown comes before join so that an accept still waiting returns, and the listening socket
  // is closed only after the thread is done with it.
  ~ConnectThenJunkProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, AProxysAnswerToConnectIsNotTheServersHead) {
  ConnectThenJunkProxy proxy;
  setenv("https_proxy", proxy.url().c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto r = client().perform(HttpRequest::get("https://127.0.0.1:9/x"));
  unsetenv("https_proxy");
  ASSERT_FALSE(r);
  // The junk after the CONNECT reply must fail as a Send error instead of being read as the
  // server's head.
  EXPECT_EQ(r.error().kind, HttpError::Kind::Send) << r.error().message;
}

TEST(HttpClient, TlsTrustsOnlyTheGivenAuthority) {
  FakeHttpServer server({.tls = true});
  server.on("/me", FakeResponse::json(200, R"({"email":"a@b.c"})"));
  const auto& certs = test::test_certificates();

  // The server's certificate is issued by the test CA, so the request succeeds only when that CA
  // is given as trust. The default store rejects it with a message about the certificate.
  auto trusted = client({.trust = {certs.ca_cert}}).perform(HttpRequest::get(server.url() + "/me"));
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->body, R"({"email":"a@b.c"})");

  auto system_store = client().perform(HttpRequest::get(server.url() + "/me"));
  ASSERT_FALSE(system_store);
  EXPECT_EQ(system_store.error().kind, HttpError::Kind::Send);
  EXPECT_NE(system_store.error().message.find("certificate"), std::string::npos)
      << system_store.error().message;
}

using test::ScopedVariable;

TEST(HttpClient, TheOpenSslTrustVariablesNameTheStoreAsForTheWebSocketClient) {
  FakeHttpServer server({.tls = true});
  server.on("/me", FakeResponse::json(200, "{}"));
  const auto& certs = test::test_certificates();
  {
    const ScopedVariable file("SSL_CERT_FILE", certs.ca_cert.string());
    auto r = client().perform(HttpRequest::get(server.url() + "/me"));
    EXPECT_TRUE(r) << r.error().message;
  }
  {
    // A folder of hashed links, as OpenSSL's SSL_CERT_DIR wants it.
    const auto dir = std::filesystem::temp_directory_path() / ("vekora-ca-dir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(certs.ca_cert, dir / "test-ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(std::system(("openssl rehash " + dir.string() + " >/dev/null 2>&1").c_str()), 0);
    const ScopedVariable folder("SSL_CERT_DIR", dir.string());
    // The file variable points nowhere, so success here can come only from the directory.
    const ScopedVariable no_file("SSL_CERT_FILE", "/nonexistent/ca.pem");
    auto r = client().perform(HttpRequest::get(server.url() + "/me"));
    EXPECT_TRUE(r) << r.error().message;
    std::filesystem::remove_all(dir);
  }
  // A CA given by the caller wins over the variables.
  const ScopedVariable file("SSL_CERT_FILE", certs.ca_cert.string());
  // The explicitly given trust replaces the environment's CA. An unrelated certificate therefore
  // fails, even though SSL_CERT_FILE names the right CA.
  auto other = client({.trust = {certs.untrusted.cert}}).perform(HttpRequest::get(server.url() + "/me"));
  EXPECT_FALSE(other);
}

TEST(HttpClient, RedirectsAreFollowedToTheLastAnswerButNeverFromTlsToPlainText) {
  FakeHttpServer plain;
  const auto moved = [](unsigned status, std::string location) {
    FakeResponse r = FakeResponse::text(status, "moved");
    r.headers.emplace_back("Location", std::move(location));
    return r;
  };
  FakeResponse final_answer = FakeResponse::text(200, "done");
  final_answer.headers.emplace_back("X-Final", "1");
  plain.on("/new", final_answer);
  plain.on("/old", moved(302, "/new"));
  plain.on("/form", moved(303, plain.url() + "/new"));
  plain.on("/loop", moved(307, "/loop"));

  // A relative Location is resolved against the current URL. Only the last answer's headers are
  // returned, which is why Location is absent.
  auto followed = client().perform(HttpRequest::get(plain.url() + "/old"));
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200u);
  EXPECT_EQ(followed->body, "done");
  EXPECT_EQ(followed->header("X-Final"), "1");
  EXPECT_EQ(followed->header("Location"), std::nullopt) << "the redirect's head is not the answer's";

  auto posted = client().perform(HttpRequest::post(plain.url() + "/form", "a=1"));
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->body, "done");
  // After a 303, the POST is retried as a GET.
  EXPECT_EQ(plain.requests().back().method, "GET");

  // A 307 that points to itself has to stop at some hop limit and fail as a Send error.
  auto looping = client().perform(HttpRequest::get(plain.url() + "/loop"));
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error().kind, HttpError::Kind::Send) << looping.error().message;

  // With redirects off, the 302 itself is the answer.
  auto kept = client({.follow_redirects = false}).perform(HttpRequest::get(plain.url() + "/old"));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->status, 302u);
  EXPECT_EQ(kept->header("Location"), "/new");

  FakeHttpServer tls({.tls = true});
  tls.on("/down", moved(302, plain.url() + "/new"));
  // A redirect from TLS to plain HTTP fails, and the plain server's unchanged request count proves
  // nothing was fetched from it.
  const auto before = plain.requests().size();
  auto downgraded =
      client({.trust = {test::test_certificates().ca_cert}}).perform(HttpRequest::get(tls.url() + "/down"));
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error().kind, HttpError::Kind::Send) << downgraded.error().message;
  EXPECT_EQ(plain.requests().size(), before) << "nothing was fetched in the clear";
}

TEST(HttpClient, ABodySinkGetsThePiecesWithTheFinalHeadInPlaceOfTheResponse) {
  FakeHttpServer server;
  const std::string body(300000, 'x');
  server.on("/big", FakeResponse::text(200, body));
  std::string seen;
  std::vector<std::optional<std::uint64_t>> lengths;
  auto request = HttpRequest::get(server.url() + "/big");
  // The sink is called once per piece, each time with the final head, which here carries a status
  // of 200 and the full Content-Length. The returned body stays empty because the sink consumed
  // it.
  request.body_sink = [&](const HttpResponse& head, std::string_view chunk) -> Status {
    EXPECT_EQ(head.status, 200u);
    lengths.emplace_back(head.content_length());
    seen += chunk;
    return {};
  };
  auto r = client().perform(request);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(seen, body);
  EXPECT_EQ(r->body, "");
  ASSERT_FALSE(lengths.empty());
  for (const auto& length : lengths) EXPECT_EQ(length, 300000u);
}

TEST(HttpClient, ABodyOverTheLimitFailsAsItArrivesAndWhatTheTransferThrowsStaysInside) {
  FakeHttpServer server;
  // The limit is 1 MiB, that is 1048576 bytes. "endless" streams with no end. "announced" declares
  // 64 MiB, so it fails against the limit. "exact" sends precisely the limit.
  constexpr std::uint64_t limit = 1 << 20;
  server.on("/endless", FakeResponse::endless(200, "[1,"));
  server.on("/announced", FakeResponse::repeated(200, "[1,", 64 << 20));
  server.on("/exact", FakeResponse::repeated(200, "[1,", limit));
  const std::string too_long = "the answer's body is longer than 1048576 bytes";
  const auto throwing = [](const HttpResponse&, std::string_view) -> Status { throw std::bad_alloc(); };
  const auto refusing = [](const HttpResponse&, std::string_view) -> Status {
    return fail(Error("disk full"));
  };
  struct Case {
    const char* name;
    std::string path;
    HttpRequest::BodySink sink;
    std::optional<std::string> error;  // none: the whole body
  };
  // A sink does not lift the limit. A sink that throws becomes a Body error carrying the
  // exception's text, and a sink that fails passes its own message through.
  const Case cases[] = {
      {"endless", "/endless", nullptr, too_long},
      {"endless into a sink", "/endless", [](const HttpResponse&, std::string_view) { return Status(); },
       too_long},
      {"announced", "/announced", nullptr, too_long},
      {"at the limit", "/exact", nullptr, std::nullopt},
      {"a sink that throws", "/exact", throwing, "std::bad_alloc"},
      {"a sink that fails", "/exact", refusing, "disk full"},
  };
  for (const auto& c : cases) {
    auto request = HttpRequest::get(server.url() + c.path);
    request.body_sink = c.sink;
    const auto r = client({.timeout = 20s, .max_body = limit}).perform(request);
    if (!c.error) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message;
      EXPECT_EQ(r->body.size(), limit) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, HttpError::Kind::Body) << c.name;
    EXPECT_EQ(r.error().message, *c.error) << c.name;
  }
}

TEST(HttpClient, AHeadOnlyRequestIsAnsweredByItsHead) {
  FakeHttpServer server;
  server.on("/cut", FakeResponse::cut_body(500, R"({"detail":"a body that breaks off"})"));
  server.on("/stalled", FakeResponse::stall_body(503, R"({"detail":"never sent"})"));
  // With head_only set, the answer is complete once the head arrives. A body that breaks off or
  // never arrives does not matter, and the returned body is empty.
  for (const auto& [path, status] : {std::pair{"/cut", 500u}, std::pair{"/stalled", 503u}}) {
    auto request = HttpRequest::post(server.url() + path);
    request.head_only = true;
    const auto r = client({.timeout = 30s}).perform(request);
    ASSERT_TRUE(r) << path << ": " << r.error().message;
    EXPECT_EQ(r->status, status) << path;
    EXPECT_EQ(r->header("Content-Type"), "application/json") << path;
    EXPECT_EQ(r->body, "") << path;
  }
}

TEST(HttpClient, ACancelFlagStopsATransferThatGetsNoAnswer) {
  FakeHttpServer server;
  server.on("/stall", FakeResponse::stall());
  std::atomic<bool> cancel{false};
  auto result = std::async(std::launch::async, [&] {
    return client().perform(HttpRequest::get(server.url() + "/stall"), &cancel);
  });
  // Waiting until the server has the request ensures the cancel lands during the stalled wait. The
  // 5 s bound shows that the flag actually interrupts it.
  ASSERT_TRUE(server.wait_for_requests(1));
  cancel = true;
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  auto r = result.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the request was cancelled");
}

TEST(HttpClient, SendRunsOnTheBlockingPoolAndACancelledWaiterLeavesNoThreadBehind) {
  FakeHttpServer server;
  server.on("/posts", FakeResponse::json(200, R"({"posts":[]})"));
  server.on("/stall", FakeResponse::stall());
  auto runtime = std::make_unique<rt::Runtime>(2);

  auto ok = test::block_on(
      *runtime, client().send(*runtime, HttpRequest::get(server.url() + "/posts?category=notice")));
  ASSERT_TRUE(ok);
  ASSERT_TRUE(*ok);
  EXPECT_EQ((*ok)->body, R"({"posts":[]})");

  {
    auto handle = runtime->spawn(client().send(*runtime, HttpRequest::get(server.url() + "/stall")));
    // Waiting for the second request ensures the stalled transfer is in flight before the abort.
    // Joining the aborted handle then yields a failure, which becomes true.
    ASSERT_TRUE(server.wait_for_requests(2));
    handle.abort();
    auto ended =
        test::block_on(*runtime, [](auto h) -> rt::Task<bool> { co_return !(co_await h.join()); }(handle));
    EXPECT_TRUE(*ended);  // cancelled
  }
  // Shutting the runtime down joins the blocking pool: it ends only if the transfer stopped.
  auto shut = std::async(std::launch::async, [&] { runtime.reset(); });
  EXPECT_EQ(shut.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace vekora::net
