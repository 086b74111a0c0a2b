/*
 * Covers a task's lifetime in the runtime: join results, exceptions turned into failures, abort at
 * a wait point, abort after the end, and the blocking pool. block_on runs a task to its end on the
 * Runtime and returns its result. Most tests therefore wrap a JoinHandle's join in a second task
 * to observe how another task ended. A failed result's error either reports cancelled() or carries
 * the exception's message. Interval is tested apart from the runtime, with explicit time points
 * instead of the live clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/unbounded.hpp"
#include "support/block_on.hpp"

namespace vekora::rt {
namespace {

using namespace std::chrono_literals;
using test::block_on;

TEST(Tasks, JoinGivesTheValue) {
  Runtime runtime(2);
  auto r = block_on(runtime, []() -> Task<int> { co_await sleep_for(1ms); co_return 42; }());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 42);
}

TEST(Tasks, ExceptionEndsTheTaskAsFailed) {
  Runtime runtime(2);
  auto r = block_on(runtime, []() -> Task<int> {
    co_await sleep_for(1ms);
    throw std::runtime_error("boom");
  }());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().cancelled());
  EXPECT_EQ(r.error().message, "boom");
}

TEST(Tasks, AbortStopsATaskAtItsWaitAndUnwindsIt) {
  Runtime runtime(2);
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  auto handle = runtime.spawn([](std::shared_ptr<std::atomic<bool>> flag) -> Task<int> {
    // Its destructor runs when the coroutine frame is destroyed, so unwound becoming true shows
    // that abort destroyed the frame rather than leaving it suspended.
    struct Mark { std::shared_ptr<std::atomic<bool>> f; ~Mark() { *f = true; } } mark{flag};
    co_await sleep_for(1h);
    co_return 1;
  }(unwound));
  auto r = block_on(runtime, [](JoinHandle<int> h) -> Task<JoinResult<int>> {
    // join_for gives up after 20 ms and returns empty while the task is still in its hour-long
    // sleep.
    auto early = co_await h.join_for(20ms);
    EXPECT_FALSE(early.has_value());  // still running
    h.abort();
    co_return co_await h.join();
  }(handle));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().cancelled());
  EXPECT_TRUE(*unwound);
}

TEST(Tasks, AbortBeforeTheFirstWaitStillStopsTheTask) {
  Runtime runtime(2);
  auto handle = runtime.spawn([]() -> Task<void> {
    for (;;) co_await sleep_for(1ms);
  }());
  // Abort comes right after spawn, possibly before the first sleep; without it, the endless loop
  // would never end.
  handle.abort();
  auto r = block_on(runtime, [](JoinHandle<void> h) -> Task<JoinResult<void>> { co_return co_await h.join(); }(handle));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().cancelled());
}

TEST(Tasks, AbortAfterTheEndChangesNothing) {
  Runtime runtime(2);
  auto handle = runtime.spawn([]() -> Task<int> { co_return 7; }());
  auto r = block_on(runtime, [](JoinHandle<int> h) -> Task<int> {
    auto v = co_await h.join();
    h.abort();
    auto again = co_await h.join();
    // Both joins give 7 even though abort came in between, so the sum is 7 + 7 = 14.
    co_return *v + *again;
  }(handle));
  EXPECT_EQ(*r, 14);
}

TEST(Tasks, AbortedReceiveLeavesTheValueInTheChannel) {
  Runtime runtime(2);
  auto [tx, rx] = unbounded_channel<int>();
  // Shared so the receiver outlives the aborted task and can still be read afterwards.
  auto shared_rx = std::make_shared<UnboundedReceiver<int>>(std::move(rx));
  auto waiting = runtime.spawn([](std::shared_ptr<UnboundedReceiver<int>> r) -> Task<std::optional<int>> {
    co_return co_await r->recv();
  }(shared_rx));
  auto r = block_on(runtime, [](JoinHandle<std::optional<int>> h) -> Task<JoinResult<std::optional<int>>> {
    co_await sleep_for(10ms);
    h.abort();
    co_return co_await h.join();
  }(waiting));
  // The aborted task's join holds an error rather than a value.
  ASSERT_FALSE(*r);
  tx.send(5);
  auto got = shared_rx->try_recv();
  // The value sent after the abort is still in the channel, so the aborted recv did not take it.
  ASSERT_TRUE(got.has_item());
  EXPECT_EQ(std::move(got).take(), 5);
}

TEST(BlockingPool, RunsJobsOffTheWorkersAndReportsFailures) {
  Runtime runtime(2);
  auto ok = block_on(runtime, [](Runtime& rt) -> Task<int> {
    // spawn_blocking runs the closure on a pool thread, and awaiting it yields that job's result,
    // here 3.
    auto v = co_await rt.spawn_blocking([] { std::this_thread::sleep_for(5ms); return 3; });
    co_return *v;
  }(runtime));
  EXPECT_EQ(*ok, 3);
  auto failed = block_on(runtime, [](Runtime& rt) -> Task<JoinResult<void>> {
    co_return co_await rt.spawn_blocking([] { throw std::runtime_error("job failed"); });
  }(runtime));
  ASSERT_FALSE(*failed);
  EXPECT_EQ(failed->error().message, "job failed");
}

TEST(BlockingPool, CancelledAwaiterEndsWhileTheJobRunsOn) {
  Runtime runtime(2);
  std::atomic<bool> job_done{false};
  std::atomic<bool> release{false};
  // done and rel refer to this test's locals; the job keeps reading rel after its awaiting task is
  // aborted, and the test stays alive until shutdown.
  auto waiter = runtime.spawn([](Runtime& rt, std::atomic<bool>& done, std::atomic<bool>& rel) -> Task<void> {
    co_await rt.spawn_blocking([&] {
      while (!rel) std::this_thread::sleep_for(1ms);
      done = true;
    });
  }(runtime, job_done, release));
  auto r = block_on(runtime, [](JoinHandle<void> h) -> Task<JoinResult<void>> {
    co_await sleep_for(10ms);
    h.abort();
    co_return co_await h.join();
  }(waiter));
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().cancelled());
  // The abort ended the waiting task, but the job keeps looping until release is set.
  EXPECT_FALSE(job_done);
  release = true;
  runtime.shutdown();  // joins the blocking thread after the job
  EXPECT_TRUE(job_done);
}

TEST(Interval, FirstTickAtOnceThenEveryPeriodWithoutBursts) {
  const auto t0 = Clock::now();
  // An interval with a 100 ms period whose schedule starts at t0.
  Interval iv(100ms, t0);
  EXPECT_TRUE(iv.poll(t0));
  EXPECT_FALSE(iv.poll(t0 + 99ms));
  EXPECT_TRUE(iv.poll(t0 + 100ms));
  EXPECT_EQ(iv.next(), t0 + 200ms);
  // Far behind: one tick, then the schedule continues from the present.
  EXPECT_TRUE(iv.poll(t0 + 1050ms));
  EXPECT_FALSE(iv.poll(t0 + 1060ms));
  // The next tick is the first 100 ms step after 1050, which is 1100. Ticks at 200 through 1000
  // are not replayed, and 1150 is not used.
  EXPECT_EQ(iv.next(), t0 + 1100ms);
}

}  // namespace
}  // namespace vekora::rt
