// The async runtime: a pool of worker threads running tasks (coroutines, each on its own
// strand) and a pool of threads for blocking jobs.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/oneshot.hpp"

namespace vekora::rt {

namespace detail {
std::string describe_exception(const std::exception_ptr& e);
bool is_cancellation(const std::exception_ptr& e);

template <class T>
Task<void> run_and_store(Task<T> task, std::shared_ptr<TaskState<T>> state) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    state->finish(JoinResult<void>());
  } else {
    state->finish(JoinResult<T>(co_await std::move(task)));
  }
}
}  // namespace detail

class Runtime {
 public:
  // workers 0: one per hardware thread, at least two.
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  Executor make_strand() { return asio::make_strand(io_); }

  // Starts task on a strand of its own; the handle may be dropped to detach it.
  template <class T>
  JoinHandle<T> spawn(Task<T> task) {
    auto strand = make_strand();
    auto state = std::make_shared<detail::TaskState<T>>(strand);
    asio::co_spawn(strand, detail::run_and_store(std::move(task), state),
                   asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr e) {
                     if (!e) return;
                     bool aborted;
                     {
                       std::lock_guard lock(state->mutex);
                       aborted = state->abort_requested;
                     }
                     if (aborted && detail::is_cancellation(e)) {
                       state->finish(fail(JoinError{JoinError::Kind::Cancelled, "task was cancelled"}));
                     } else {
                       state->finish(fail(JoinError{JoinError::Kind::Failed, detail::describe_exception(e)}));
                     }
                   }));
    return JoinHandle<T>(state);
  }

  // Runs f on the blocking pool; the awaiting task may be cancelled meanwhile, the job itself
  // runs to its end. A job that throws gives a Failed error.
  template <class F, class R = std::invoke_result_t<F>>
  Task<JoinResult<R>> spawn_blocking(F f) {
    auto [tx, rx] = oneshot_channel<JoinResult<R>>();
    blocking_.submit([f = std::move(f), tx = std::make_shared<OneshotSender<JoinResult<R>>>(std::move(tx))]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          tx->send(JoinResult<void>());
        } else {
          tx->send(JoinResult<R>(f()));
        }
      } catch (...) {
        tx->send(fail(JoinError{JoinError::Kind::Failed, detail::describe_exception(std::current_exception())}));
      }
    });
    auto r = co_await rx.recv();
    if (!r) co_return fail(JoinError{JoinError::Kind::Failed, "blocking job was dropped"});
    co_return std::move(*r);
  }

  // Stops the workers and joins every thread; pending tasks are destroyed.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
  bool stopped_ = false;
};

}  // namespace vekora::rt
