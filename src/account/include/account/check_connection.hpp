// The connection test: who the server says the holder of a token is.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::account {

inline constexpr std::string_view CONNECTION_INPUT_MISSING = "서버 주소와 토큰을 입력하세요";

struct ConnectionDeps {
  net::TlsTrust trust;
  std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

// The body of the server's "/me" answer as text, unparsed, or the failure text.
rt::Task<Result<std::string, std::string>> check_connection(rt::Runtime& runtime, std::string server_url,
                                                            std::string auth_token, ConnectionDeps deps = {});

}  // namespace vekora::account
