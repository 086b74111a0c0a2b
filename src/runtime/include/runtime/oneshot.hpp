// A one-shot channel: one value from one sender to one receiver.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/scope_exit.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::rt {

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  Waker waker;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    return *this;
  }
  ~OneshotSender() { release(); }

  // False when the receiver is gone (the value is dropped). The sender is used up either way.
  bool send(T value) {
    if (!s_) return false;
    Waker w;
    bool delivered = false;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receiver_alive) {
        s_->value = std::move(value);
        delivered = true;
      }
      s_->sender_alive = false;
      w = s_->waker;
    }
    w.wake();
    s_.reset();
    return delivered;
  }

  void release() {
    if (!s_) return;
    Waker w;
    {
      std::lock_guard lock(s_->mutex);
      s_->sender_alive = false;
      w = s_->waker;
    }
    w.wake();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    return *this;
  }
  ~OneshotReceiver() { release(); }

  // True once the value arrived or the sender went without sending.
  bool is_ready() const {
    std::lock_guard lock(s_->mutex);
    return s_->value.has_value() || !s_->sender_alive;
  }

  std::optional<T> try_take() {
    std::lock_guard lock(s_->mutex);
    auto v = std::move(s_->value);
    s_->value.reset();
    return v;
  }

  void set_waker(Waker w) {
    std::lock_guard lock(s_->mutex);
    s_->waker = std::move(w);
  }

  // The value, or none when the sender went without sending.
  Task<std::optional<T>> recv() {
    auto ws = co_await WaitSet::create();
    set_waker(ws.waker());
    const ScopeExit clear{[this] { set_waker(Waker()); }};
    while (!is_ready()) co_await ws.wait();
    co_return try_take();
  }

  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      s_->value.reset();
      s_->waker = Waker();
    }
    s_.reset();
  }

 private:
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot_channel() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace vekora::rt
