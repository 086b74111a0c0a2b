// What the bounded and the unbounded channel share: a queue that many senders fill and one
// receiver drains, waking the receiver's task through its waker. The channel closes for the
// receiver once the last sender has gone and the queue is drained; a gone receiver drops what
// is queued and what is sent after.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/recv_result.hpp"
#include "runtime/scope_exit.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::rt::detail {

template <class T>
struct QueueState {
  using Value = T;
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Waker waker;

  // Called, without the lock, after the receiver took a value and after it went.
  void taken() {}
  void receiver_gone() {}
};

// One sender's share of the channel: copies count as senders, the last one to go wakes the
// receiver.
template <class State>
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<State> s) : s_(std::move(s)) {}
  QueueSender(const QueueSender& other) : s_(other.s_) {
    if (s_) { std::lock_guard lock(s_->mutex); ++s_->senders; }
  }
  QueueSender(QueueSender&&) noexcept = default;
  QueueSender& operator=(QueueSender other) noexcept { std::swap(s_, other.s_); return *this; }
  ~QueueSender() { release(); }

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

 protected:
  // Queues the value under a lock the caller holds; false, dropping it, when the receiver is
  // gone. The caller wakes the returned waker after letting go of the lock.
  bool push_locked(typename State::Value& value, Waker& wake) const {
    if (!s_->receiver_alive) return false;
    s_->queue.push_back(std::move(value));
    wake = s_->waker;
    return true;
  }

  std::shared_ptr<State> s_;
};

template <class State>
class QueueReceiver {
 public:
  using T = typename State::Value;

  explicit QueueReceiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
  QueueReceiver(QueueReceiver&&) noexcept = default;
  QueueReceiver& operator=(QueueReceiver&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    return *this;
  }
  ~QueueReceiver() { release(); }

  RecvResult<T> try_recv() {
    std::unique_lock lock(s_->mutex);
    if (!s_->queue.empty()) {
      T value = std::move(s_->queue.front());
      s_->queue.pop_front();
      lock.unlock();
      s_->taken();
      return RecvResult<T>::item(std::move(value));
    }
    return s_->senders == 0 ? RecvResult<T>::closed() : RecvResult<T>::empty();
  }

  // Wakes w whenever a value arrives or the last sender goes.
  void set_waker(Waker w) {
    std::lock_guard lock(s_->mutex);
    s_->waker = std::move(w);
  }

  // The next value; none once every sender is gone and the queue is drained.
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

  void release() {
    if (!s_) return;
    std::deque<T> dropped;  // destroyed after the lock is let go
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped.swap(s_->queue);
      s_->waker = Waker();
    }
    s_->receiver_gone();
    s_.reset();
  }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace vekora::rt::detail
