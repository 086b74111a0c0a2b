// A one-shot channel: one value from one sender to one receiver. It is a queue channel whose
// only sender goes when it has sent, so the receiver gets the value or, when the sender went
// without sending, none.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "runtime/queue_channel.hpp"

namespace vekora::rt {

template <class T>
class OneshotSender : detail::QueueSender<detail::QueueState<T>> {
  using Share = detail::QueueSender<detail::QueueState<T>>;

 public:
  using Share::Share;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&&) noexcept = default;
  using Share::release;

  // False when the receiver is gone (the value is dropped). The sender is used up either way.
  bool send(T value) {
    if (!this->s_) return false;
    Waker w;
    bool delivered = false;
    {
      std::lock_guard lock(this->s_->mutex);
      delivered = this->push_locked(value, w);
    }
    release();  // the only sender going wakes the receiver
    return delivered;
  }
};

template <class T>
using OneshotReceiver = detail::QueueReceiver<detail::QueueState<T>>;

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot_channel() {
  auto s = std::make_shared<detail::QueueState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace vekora::rt
