// A bounded multi-producer, single-consumer channel whose senders may block (from threads
// outside the runtime, such as a sound library's capture thread) while it is full.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/recv_result.hpp"
#include "runtime/scope_exit.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::rt {

namespace detail {
template <class T>
struct BoundedState {
  explicit BoundedState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_full;
  std::deque<T> queue;
  std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Waker waker;
};
}  // namespace detail

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) {}
  BoundedSender(const BoundedSender& other) : s_(other.s_) {
    if (s_) { std::lock_guard lock(s_->mutex); ++s_->senders; }
  }
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender other) noexcept { std::swap(s_, other.s_); return *this; }
  ~BoundedSender() { release(); }

  // Waits while the channel is full. Returns false, dropping the value, once the receiver is
  // gone. Never call it on a runtime worker: it blocks the thread.
  bool blocking_send(T value) const {
    Waker w;
    {
      std::unique_lock lock(s_->mutex);
      s_->not_full.wait(lock, [&] { return !s_->receiver_alive || s_->queue.size() < s_->capacity; });
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
      w = s_->waker;
    }
    w.wake();
    return true;
  }

  enum class TrySend { Sent, Full, Closed };
  TrySend try_send(T& value) const {
    Waker w;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return TrySend::Closed;
      if (s_->queue.size() >= s_->capacity) return TrySend::Full;
      s_->queue.push_back(std::move(value));
      w = s_->waker;
    }
    w.wake();
    return TrySend::Sent;
  }

  void release() {
    if (!s_) return;
    Waker w;
    {
      std::lock_guard lock(s_->mutex);
      if (--s_->senders == 0) w = s_->waker;
    }
    w.wake();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::BoundedState<T>> s_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : s_(std::move(s)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    return *this;
  }
  ~BoundedReceiver() { release(); }

  RecvResult<T> try_recv() {
    std::unique_lock lock(s_->mutex);
    if (!s_->queue.empty()) {
      T value = std::move(s_->queue.front());
      s_->queue.pop_front();
      lock.unlock();
      s_->not_full.notify_one();
      return RecvResult<T>::item(std::move(value));
    }
    return s_->senders == 0 ? RecvResult<T>::closed() : RecvResult<T>::empty();
  }

  void set_waker(Waker w) {
    std::lock_guard lock(s_->mutex);
    s_->waker = std::move(w);
  }

  Task<std::optional<T>> recv() {
    auto ws = co_await WaitSet::create();
    set_waker(ws.waker());
    const ScopeExit clear{[this] { set_waker(Waker()); }};
    for (;;) {
      auto r = try_recv();
      if (r.has_item()) co_return std::move(r).take();
      if (r.is_closed()) co_return std::nullopt;
      co_await ws.wait();
    }
  }

  std::size_t len() const {
    std::lock_guard lock(s_->mutex);
    return s_->queue.size();
  }

  // Blocked senders return (dropping their value); queued values are released.
  void release() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped.swap(s_->queue);
      s_->waker = Waker();
    }
    s_->not_full.notify_all();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::BoundedState<T>> s_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(s), BoundedReceiver<T>(s)};
}

}  // namespace vekora::rt
