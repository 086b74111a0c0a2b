/*
 * Timed waits: a coroutine sleep and a fixed-period tick.
 */
#include "runtime/time.hpp"

namespace vekora::rt {

Task<void> sleep_for(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

bool Interval::poll(TimePoint now) {
  if (now < next_) return false;
  next_ += period_;
  if (next_ <= now) {
    // Period 10, next_ 100, now 135: next_ becomes 110, missed is 3, and next_ ends at 140, after
    // now.
    const auto missed = (now - next_) / period_ + 1;
    next_ += missed * period_;
  }
  return true;
}

}  // namespace vekora::rt
