// Running a task to its end from a test's thread.
#pragma once

#include <future>

#include "runtime/runtime.hpp"

namespace vekora::test {

// Spawns task on rt and waits for its result on the calling (non-runtime) thread.
template <class T>
rt::JoinResult<T> block_on(rt::Runtime& runtime, rt::Task<T> task) {
  auto handle = runtime.spawn(std::move(task));
  std::promise<rt::JoinResult<T>> done;
  auto fut = done.get_future();
  runtime.spawn([](rt::JoinHandle<T> h, std::promise<rt::JoinResult<T>> p) -> rt::Task<void> {
    p.set_value(co_await h.join());
  }(handle, std::move(done)));
  return fut.get();
}

}  // namespace vekora::test
