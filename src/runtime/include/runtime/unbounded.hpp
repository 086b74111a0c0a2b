// An unbounded multi-producer, single-consumer channel: sending never waits.
#pragma once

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
struct UnboundedState {
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  Waker waker;
};
}  // namespace detail

template <class T>
class UnboundedSender {
 public:
  explicit UnboundedSender(std::shared_ptr<detail::UnboundedState<T>> s) : s_(std::move(s)) {}
  UnboundedSender(const UnboundedSender& other) : s_(other.s_) {
    if (s_) { std::lock_guard lock(s_->mutex); ++s_->senders; }
  }
  UnboundedSender(UnboundedSender&&) noexcept = default;
  UnboundedSender& operator=(UnboundedSender other) noexcept { std::swap(s_, other.s_); return *this; }
  ~UnboundedSender() { release(); }

  // False, and the value dropped, when the receiver is gone.
  bool send(T value) const {
    Waker w;
    {
      std::lock_guard lock(s_->mutex);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
      w = s_->waker;
    }
    w.wake();
    return true;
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
  std::shared_ptr<detail::UnboundedState<T>> s_;
};

template <class T>
class UnboundedReceiver {
 public:
  explicit UnboundedReceiver(std::shared_ptr<detail::UnboundedState<T>> s) : s_(std::move(s)) {}
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    return *this;
  }
  ~UnboundedReceiver() { release(); }

  RecvResult<T> try_recv() {
    std::lock_guard lock(s_->mutex);
    if (!s_->queue.empty()) {
      T value = std::move(s_->queue.front());
      s_->queue.pop_front();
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

  void release() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped.swap(s_->queue);
      s_->waker = Waker();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<detail::UnboundedState<T>> s_;
};

template <class T>
std::pair<UnboundedSender<T>, UnboundedReceiver<T>> unbounded_channel() {
  auto s = std::make_shared<detail::UnboundedState<T>>();
  return {UnboundedSender<T>(s), UnboundedReceiver<T>(s)};
}

}  // namespace vekora::rt
