// Runs a function when the scope ends, also by an exception (a cancelled task unwinds).
#pragma once

#include <functional>

namespace vekora::rt {

class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { if (f_) f_(); }

 private:
  std::function<void()> f_;
};

}  // namespace vekora::rt
