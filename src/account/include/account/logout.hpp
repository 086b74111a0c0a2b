// Signing out: local first (the dictation stopped, the overlay hidden, the token removed),
// then the maker's server asked to revoke the session, whose failures are only logged.
#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/runtime.hpp"

namespace vekora::account {

struct LogoutDeps {
  net::TlsTrust trust;
  std::chrono::milliseconds timeout = std::chrono::seconds(8);
};

// Fails only with the configuration store's text when the token can't be removed.
rt::Task<Result<void, std::string>> logout(platform::AppHandle app, LogoutDeps deps = {});

}  // namespace vekora::account
