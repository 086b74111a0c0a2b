// A browser for the sign-in tests: asks the Google stand-in's authorization address, takes the
// redirect it answers, and calls the loopback callback as a browser would (or misbehaves as
// told), keeping what the program answered.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "net/http_client.hpp"

namespace vekora::test {

class BrowserStandIn {
 public:
  enum class Mode { Follow, Silent, CloseAtOnce };

  ~BrowserStandIn() {
    if (thread_.joinable()) thread_.join();
  }

  // The request sent to the callback: its target replaced, or the whole text replaced.
  Mode mode = Mode::Follow;
  std::optional<std::string> target_override;
  std::optional<std::string> raw_request;
  std::chrono::milliseconds silent_for{0};

  // What opening the authorization address does; call from the program's opener.
  Status open(std::string_view url) {
    if (thread_.joinable()) thread_.join();
    answer_ = {};
    opened_url_ = std::string(url);
    thread_ = std::thread([this] { answer_.set_value(run()); });
    return {};
  }

  const std::string& opened_url() const { return opened_url_; }
  // All the bytes the program wrote back until it closed the connection.
  std::string answer() { return answer_.get_future().get(); }

 private:
  std::string run() {
    // The redirect is where the browser goes next: it is read, not followed.
    auto client = net::HttpClient::create({.follow_redirects = false});
    auto redirect = client->perform(net::HttpRequest::get(opened_url_));
    if (!redirect) return "no redirect: " + redirect.error().message;
    const std::string location(redirect->header("Location").value_or(""));
    // "http://127.0.0.1:{port}{target}"
    const auto port_at = location.find(':', 7) + 1;
    const auto path_at = location.find('/', port_at);
    const int port = std::stoi(location.substr(port_at, path_at - port_at));
    const std::string target = target_override.value_or(location.substr(path_at));

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return "no connection";
    }
    if (mode == Mode::CloseAtOnce) {
      ::close(fd);
      return "";
    }
    if (mode == Mode::Silent) std::this_thread::sleep_for(silent_for);
    if (mode == Mode::Follow) {
      const std::string request =
          raw_request.value_or("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n");
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
  }

  std::string opened_url_;
  std::promise<std::string> answer_;
  std::thread thread_;
};

}  // namespace vekora::test
