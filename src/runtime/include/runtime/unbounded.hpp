// An unbounded multi-producer, single-consumer channel: sending never waits.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "runtime/queue_channel.hpp"

namespace vekora::rt {

template <class T>
class UnboundedSender : public detail::QueueSender<detail::QueueState<T>> {
 public:
  using detail::QueueSender<detail::QueueState<T>>::QueueSender;

  // False, and the value dropped, when the receiver is gone.
  bool send(T value) const {
    Waker w;
    {
      std::lock_guard lock(this->s_->mutex);
      if (!this->push_locked(value, w)) return false;
    }
    w.wake();
    return true;
  }
};

template <class T>
using UnboundedReceiver = detail::QueueReceiver<detail::QueueState<T>>;

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto s = std::make_shared<detail::QueueState<T>>();
  return {UnboundedSender<T>(s), UnboundedReceiver<T>(s)};
}

}  // namespace vekora::rt
