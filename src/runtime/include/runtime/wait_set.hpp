// Waking a waiting task from any thread.
//
// A task that waits for several sources (channels, deadlines) registers one Waker with each of
// them, polls them all, and only then waits. A source that gets something new calls wake(),
// which may happen on any thread. Because every task runs on a strand, the wake (posted to the
// task's strand) can only run once the task is really waiting, so no wake-up is ever lost:
// what arrives before the wait is found by the poll, what arrives after it ends the wait.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "runtime/asio.hpp"

namespace vekora::rt {

namespace detail {
struct WaitCore {
  explicit WaitCore(const Executor& ex) : timer(ex), executor(ex) {}
  asio::steady_timer timer;  // used only on the owning task's strand
  Executor executor;
  std::atomic<bool> woken{false};
};
}  // namespace detail

class Waker {
 public:
  Waker() = default;
  // Thread-safe; wakes the owner's current or next wait once.
  void wake() const;
  explicit operator bool() const { return core_ != nullptr; }

 private:
  friend class WaitSet;
  explicit Waker(std::shared_ptr<detail::WaitCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::WaitCore> core_;
};

class WaitSet {
 public:
  // A wait set on the calling task's executor (which must be a strand).
  static Task<WaitSet> create();
  explicit WaitSet(const Executor& ex) : core_(std::make_shared<detail::WaitCore>(ex)) {}

  Waker waker() const { return Waker(core_); }

  // Returns when woken, or at the deadline. Returns at once when a wake came since the last
  // wait. Throws operation_aborted when the task has been cancelled.
  Task<void> wait_until(std::optional<TimePoint> deadline);
  Task<void> wait() { return wait_until(std::nullopt); }

 private:
  std::shared_ptr<detail::WaitCore> core_;
};

// Throws operation_aborted when the calling task has been asked to stop.
Task<void> throw_if_cancelled();

}  // namespace vekora::rt
