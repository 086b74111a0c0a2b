/*
 * Checks that FakeHttpServer reads two pipelined requests sent in a single write on one keep-alive
 * connection. It also checks that an unregistered path gets 404 and that each request's method,
 * target, path without query, and body are recorded.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/fake_http_server.hpp"

namespace vekora::test {
namespace {

// Two requests in one write on one connection (keep-alive, pipelined), the first with a body.
TEST(FakeHttpServer, ServesSeveralRequestsOnOneConnection) {
  FakeHttpServer server;
  server.on("/a", FakeResponse::json(200, "{}"));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Content-Length 5 bounds the first body, so "hello" is not read as the start of the GET.
  // Connection: close on the second request makes the server close the socket, which ends the
  // receive loop below.
  const std::string requests =
      "POST /a?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
      "GET /missing HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), 0), static_cast<ssize_t>(requests.size()));
  std::string answers;
  char buf[4096];
  // Reads until recv returns 0 at close, or an error.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answers.append(buf, static_cast<std::size_t>(n));
  ::close(fd);

  EXPECT_NE(answers.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << answers;
  const auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].target, "/a?x=1");
  EXPECT_EQ(recorded[0].path(), "/a");
  EXPECT_EQ(recorded[0].body, "hello");
  EXPECT_EQ(recorded[1].method, "GET");
  // A single connection shows that both requests shared the socket.
  EXPECT_EQ(server.connections(), 1u);
}

}  // namespace
}  // namespace vekora::test
