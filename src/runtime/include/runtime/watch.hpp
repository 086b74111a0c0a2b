// A watch channel: one current value with a version, any number of senders and receivers.
// Receivers wait for the next change; the wait also ends when the last sender is released.
// Senders can see how many receivers exist, and a send with no receiver changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/scope_exit.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::rt {

namespace detail {
template <class T>
struct WatchState {
  explicit WatchState(T v) : value(std::move(v)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::uint64_t next_receiver_id = 0;
  std::map<std::uint64_t, Waker> wakers;  // by receiver

  std::vector<Waker> all_wakers() {
    std::vector<Waker> out;
    out.reserve(wakers.size());
    for (auto& [id, w] : wakers) out.push_back(w);
    return out;
  }
};
}  // namespace detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : s_(std::move(s)) {
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  WatchSender(const WatchSender& other) : WatchSender(other.s_) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender other) noexcept { std::swap(s_, other.s_); return *this; }
  ~WatchSender() { release(); }

  // Stores value and wakes every receiver; returns false and changes nothing when no
  // receiver exists.
  bool send(T value) const {
    std::vector<Waker> wake;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->receivers == 0) return false;
      s_->value = std::move(value);
      ++s_->version;
      wake = s_->all_wakers();
    }
    for (auto& w : wake) w.wake();
    return true;
  }

  T current() const {
    std::lock_guard lock(s_->mutex);
    return s_->value;
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(s_->mutex);
    return s_->receivers;
  }

  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const { return WatchReceiver<T>(s_); }

  void release() {
    if (!s_) return;
    std::vector<Waker> wake;
    {
      std::lock_guard lock(s_->mutex);
      if (--s_->senders == 0) wake = s_->all_wakers();
    }
    for (auto& w : wake) w.wake();
    s_.reset();
  }

 private:
  std::shared_ptr<detail::WatchState<T>> s_;
};

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> s) : s_(std::move(s)) {
    std::lock_guard lock(s_->mutex);
    ++s_->receivers;
    id_ = s_->next_receiver_id++;
    seen_ = s_->version;
  }
  WatchReceiver(const WatchReceiver& other) : WatchReceiver(other.s_) { seen_ = other.seen_; }
  WatchReceiver(WatchReceiver&& other) noexcept
      : s_(std::move(other.s_)), id_(other.id_), seen_(other.seen_) {}
  WatchReceiver& operator=(WatchReceiver&& other) noexcept {
    release();
    s_ = std::move(other.s_);
    id_ = other.id_;
    seen_ = other.seen_;
    return *this;
  }
  ~WatchReceiver() { release(); }

  T current() const {
    std::lock_guard lock(s_->mutex);
    return s_->value;
  }

  // A change this receiver has not seen yet; marks it seen.
  bool take_change() {
    std::lock_guard lock(s_->mutex);
    if (s_->version == seen_) return false;
    seen_ = s_->version;
    return true;
  }

  bool senders_gone() const {
    std::lock_guard lock(s_->mutex);
    return s_->senders == 0;
  }

  void set_waker(Waker w) {
    std::lock_guard lock(s_->mutex);
    if (w) {
      s_->wakers[id_] = std::move(w);
    } else {
      s_->wakers.erase(id_);
    }
  }

  // Waits for the next change. True for a change (marked seen), false when every sender is
  // gone without one.
  Task<bool> changed() {
    auto ws = co_await WaitSet::create();
    set_waker(ws.waker());
    const ScopeExit clear{[this] { set_waker(Waker()); }};
    for (;;) {
      if (take_change()) co_return true;
      if (senders_gone()) co_return false;
      co_await ws.wait();
    }
  }

  void release() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      --s_->receivers;
      s_->wakers.erase(id_);
    }
    s_.reset();
  }

 private:
  std::shared_ptr<detail::WatchState<T>> s_;
  std::uint64_t id_ = 0;
  std::uint64_t seen_ = 0;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  auto s = std::make_shared<detail::WatchState<T>>(std::move(initial));
  WatchSender<T> tx(s);
  WatchReceiver<T> rx(s);
  return {std::move(tx), std::move(rx)};
}

}  // namespace vekora::rt
