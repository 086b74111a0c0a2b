// The handle of a spawned task: wait for its end (with or without a time limit), or cancel it.
// Dropping the handle detaches the task; it runs on. Copies share the task, but only one task
// at a time may wait for its end (the task wakes a single waiter).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include "core/result.hpp"
#include "runtime/scope_exit.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::rt {

// Why a task gave no value.
struct JoinError {
  enum class Kind { Cancelled, Failed };
  Kind kind;
  std::string message;
  bool cancelled() const { return kind == Kind::Cancelled; }
};

template <class T>
using JoinResult = Result<T, JoinError>;

namespace detail {
template <class T>
struct TaskState {
  explicit TaskState(Executor ex) : strand(std::move(ex)) {}
  Executor strand;
  asio::cancellation_signal signal;  // used only on the strand
  std::mutex mutex;
  std::optional<JoinResult<T>> result;
  bool abort_requested = false;
  Waker waker;

  void finish(JoinResult<T> r) {
    Waker w;
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
      w = waker;
    }
    w.wake();
  }
};
}  // namespace detail

template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> s) : s_(std::move(s)) {}

  bool is_finished() const {
    std::lock_guard lock(s_->mutex);
    return s_->result.has_value();
  }

  // Asks the task to stop at its current or next wait; it then unwinds and ends Cancelled.
  void abort() const {
    {
      std::lock_guard lock(s_->mutex);
      if (s_->result) return;
      s_->abort_requested = true;
    }
    asio::post(s_->strand, [s = s_] { s->signal.emit(asio::cancellation_type::terminal); });
  }

  // Waits for the end of the task.
  Task<JoinResult<T>> join() const {
    auto r = co_await join_until(std::nullopt);
    co_return std::move(*r);
  }

  // Waits at most d; none when the time ran out (the task runs on).
  Task<std::optional<JoinResult<T>>> join_for(Duration d) const {
    return join_until(Clock::now() + d);
  }

  Task<std::optional<JoinResult<T>>> join_until(std::optional<TimePoint> deadline) const {
    auto ws = co_await WaitSet::create();
    set_waker(ws.waker());
    const ScopeExit clear{[this] { set_waker(Waker()); }};
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (s_->result) co_return *s_->result;
      }
      if (deadline && Clock::now() >= *deadline) co_return std::nullopt;
      co_await ws.wait_until(deadline);
    }
  }

 private:
  void set_waker(Waker w) const {
    std::lock_guard lock(s_->mutex);
    s_->waker = std::move(w);
  }

  std::shared_ptr<detail::TaskState<T>> s_;
};

}  // namespace vekora::rt
