// A bounded multi-producer, single-consumer channel whose senders may block (from threads
// outside the runtime, such as a sound library's capture thread) while it is full.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/queue_channel.hpp"

namespace vekora::rt {

namespace detail {
template <class T>
struct BoundedState : QueueState<T> {
  explicit BoundedState(std::size_t cap) : capacity(cap) {}
  std::condition_variable not_full;
  std::size_t capacity;

  void taken() { not_full.notify_one(); }
  void receiver_gone() { not_full.notify_all(); }  // blocked senders give up
};
}  // namespace detail

template <class T>
class BoundedSender : public detail::QueueSender<detail::BoundedState<T>> {
 public:
  using detail::QueueSender<detail::BoundedState<T>>::QueueSender;

  // Waits while the channel is full. Returns false, dropping the value, once the receiver is
  // gone. Never call it on a runtime worker: it blocks the thread.
  bool blocking_send(T value) const {
    const auto& s = this->s_;
    Waker w;
    {
      std::unique_lock lock(s->mutex);
      s->not_full.wait(lock, [&] { return !s->receiver_alive || s->queue.size() < s->capacity; });
      if (!this->push_locked(value, w)) return false;
    }
    w.wake();
    return true;
  }
};

template <class T>
using BoundedReceiver = detail::QueueReceiver<detail::BoundedState<T>>;

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(s), BoundedReceiver<T>(s)};
}

}  // namespace vekora::rt
