// Main-thread calls: a locked FIFO of jobs drained by one GLib idle source on the default
// main context, so jobs run on the main loop's thread in the order they were posted.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "core/result.hpp"

namespace vekora::platform::linux_desktop {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  // The calling thread is the main thread.
  MainQueue();

  // False once closed (the job is dropped).
  bool post(std::function<void()> job);
  bool is_main_thread() const { return std::this_thread::get_id() == main_; }
  // Refuses later jobs and drops the pending ones: callers waiting on them get an error.
  void close();

  // Runs f on the main thread and gives its result: at once on the main thread, else by
  // posting it and waiting. f returns a Result; an error when the loop is gone.
  template <class F>
  std::invoke_result_t<F> call(F f) {
    using R = std::invoke_result_t<F>;
    if (is_main_thread()) return f();
    // Only the job holds the promise: a job dropped unrun breaks it, which wakes the caller.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    if (!post([promise = std::move(promise), f = std::move(f)]() mutable { promise->set_value(f()); })) {
      return fail(loop_gone());
    }
    try {
      return future.get();
    } catch (const std::future_error&) {  // dropped by close(): the promise was never kept
      return fail(loop_gone());
    }
  }

  static Error loop_gone();

 private:
  static int drain(void* self);  // the idle source's callback

  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace vekora::platform::linux_desktop
