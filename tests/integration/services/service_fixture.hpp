// What the services' tests share: a temporary home for the log, the test CA named through
// SSL_CERT_FILE, a runtime and a desktop that records the events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace vekora::test {

// True once condition holds, false when it still does not after timeout.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ServiceTest : public ::testing::Test {
 protected:
  TempHome home;
  ScopedVariable trust{"SSL_CERT_FILE", test_certificates().ca_cert.string()};
  rt::Runtime runtime;
  std::shared_ptr<FakeDesktop> desktop = FakeDesktop::create(runtime);
};

}  // namespace vekora::test
