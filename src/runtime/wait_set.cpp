#include "runtime/wait_set.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

namespace vekora::rt {

void Waker::wake() const {
  if (!core_) return;
  if (core_->woken.exchange(true)) return;  // a wake is already on its way
  asio::post(core_->executor, [core = core_] { core->timer.cancel(); });
}

Task<WaitSet> WaitSet::create() { co_return WaitSet(co_await asio::this_coro::executor); }

Task<void> throw_if_cancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

Task<void> WaitSet::wait_until(std::optional<TimePoint> deadline) {
  co_await throw_if_cancelled();
  if (core_->woken.exchange(false)) co_return;
  if (deadline) {
    core_->timer.expires_at(*deadline);
  } else {
    core_->timer.expires_at(TimePoint::max());
  }
  // A wake cancels the timer; so does cancelling the task. Either way the wait is over.
  co_await core_->timer.async_wait(asio::as_tuple(asio::use_awaitable));
  core_->woken.store(false);
  co_await throw_if_cancelled();
}

}  // namespace vekora::rt
