/*
 * Stresses the runtime's unbounded, bounded, watch and oneshot channels and its WaitSet. Producers
 * mostly run on plain threads, and consumers run as tasks on a Runtime. A consumer task is spawned
 * first; its JoinHandle is then awaited inside a task passed to block_on, which hands the result
 * to the test thread. Item and expect_complete check that a run with many senders lost, duplicated
 * and reordered nothing within any sender. Closing comes from release() on the last sender or on
 * the receiver, and the receiving loops rely on it to end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "runtime/bounded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/unbounded.hpp"
#include "runtime/watch.hpp"
#include "support/block_on.hpp"

namespace vekora::rt {
namespace {

using namespace std::chrono_literals;
using test::block_on;

// One sent value, tagged with the sending thread's index and its position in that thread's
// sequence.
struct Item {
  int sender;
  int seq;
};

// Every item arrives once, in each sender's order, and the channel closes after the last
// sender is gone.
void expect_complete(const std::vector<Item>& got, int senders, int per_sender) {
  // The exact count rules out lost or duplicated items; the loop then checks order within each
  // sender.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(senders * per_sender));
  std::map<int, int> next;
  for (const auto& item : got) {
    // next[sender] starts at 0 through the map's default insertion, so each sender's first item
    // must have seq 0 and each later one the previous seq plus one. For example, (1,0),(0,0),(1,1)
    // passes, while (1,1) before (1,0) fails.
    ASSERT_EQ(item.seq, next[item.sender]) << "sender " << item.sender;
    ++next[item.sender];
  }
}

TEST(Unbounded, ManyForeignSendersNothingLostAndClosesAfterTheLast) {
  Runtime runtime(4);
  constexpr int kSenders = 8, kPer = 20000;
  auto [tx, rx] = unbounded_channel<Item>();
  auto consumer = runtime.spawn([](UnboundedReceiver<Item> r) -> Task<std::vector<Item>> {
    std::vector<Item> got;
    while (auto v = co_await r.recv()) got.push_back(*v);
    co_return got;
  }(std::move(rx)));
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    // Each thread captures its own copy of tx, so the channel stays open until every copy and the
    // original are gone.
    threads.emplace_back([s, tx = tx] {
      for (int i = 0; i < kPer; ++i) ASSERT_TRUE(tx.send({s, i}));
    });
  }
  // Releasing the original here means the consumer's recv ends only after every thread's copy has
  // been destroyed.
  tx.release();
  for (auto& t : threads) t.join();
  auto r = block_on(runtime, [](JoinHandle<std::vector<Item>> h) -> Task<JoinResult<std::vector<Item>>> {
    co_return co_await h.join();
  }(consumer));
  // The outer layer is block_on's result and the inner one is the join result; both must hold
  // values before they are dereferenced.
  ASSERT_TRUE(*r);
  expect_complete(**r, kSenders, kPer);
}

TEST(Unbounded, SendAfterTheReceiverIsGoneFails) {
  auto [tx, rx] = unbounded_channel<int>();
  EXPECT_TRUE(tx.send(1));
  // Once the receiver is gone, send reports failure instead of queuing the value.
  rx.release();
  EXPECT_FALSE(tx.send(2));
}

TEST(Bounded, BlockingSendersWaitWhileFullAndLoseNothing) {
  Runtime runtime(4);
  constexpr int kSenders = 4, kPer = 5000;
  auto [tx, rx] = bounded_channel<Item>(4);
  auto consumer = runtime.spawn([](BoundedReceiver<Item> r) -> Task<std::vector<Item>> {
    std::vector<Item> got;
    std::mt19937 rng(1);
    while (auto v = co_await r.recv()) {
      // The capacity of 4 bounds how many values can be queued at any moment.
      EXPECT_LE(r.len(), 4u);
      got.push_back(*v);
      // About one receive in 512 pauses for 1 ms, so the queue fills and blocking_send really has
      // to wait.
      if (rng() % 512 == 0) co_await sleep_for(1ms);  // let the senders pile up
    }
    co_return got;
  }(std::move(rx)));
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([s, tx = tx] {
      for (int i = 0; i < kPer; ++i) ASSERT_TRUE(tx.blocking_send({s, i}));
    });
  }
  tx.release();
  for (auto& t : threads) t.join();
  auto r = block_on(runtime, [](JoinHandle<std::vector<Item>> h) -> Task<JoinResult<std::vector<Item>>> {
    co_return co_await h.join();
  }(consumer));
  expect_complete(**r, kSenders, kPer);
}

TEST(Bounded, BlockedSenderReturnsWhenTheReceiverTakesOneOrGoes) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.blocking_send(1));
  // With capacity 1 and one value already queued, this send blocks on its own thread.
  auto second = std::async(std::launch::async, [&tx = tx] { return tx.blocking_send(2); });
  EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);  // full: it waits
  // Taking the single queued value frees a slot, so the waiting send finishes with true.
  EXPECT_EQ(std::move(rx.try_recv()).take(), 1);
  EXPECT_TRUE(second.get());
  auto third = std::async(std::launch::async, [&tx = tx] { return tx.blocking_send(3); });
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  rx.release();
  // Releasing the receiver wakes the blocked sender with false, and value 3 is never delivered.
  EXPECT_FALSE(third.get());  // dropped silently
  EXPECT_FALSE(tx.blocking_send(4));
}

// Values still buffered are delivered after every sender is gone, and only then does recv return
// empty.
TEST(Bounded, QueuedValuesDrainBeforeTheEnd) {
  Runtime runtime(2);
  auto [tx, rx] = bounded_channel<int>(8);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.blocking_send(i));
  tx.release();
  auto r = block_on(runtime, [](BoundedReceiver<int> r) -> Task<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await r.recv()) got.push_back(*v);
    co_return got;
  }(std::move(rx)));
  EXPECT_EQ(*r, (std::vector<int>{0, 1, 2}));
}

TEST(Watch, SendWithoutReceiversChangesNothing) {
  auto [tx, rx] = watch_channel<bool>(false);
  // The receiver returned with the channel counts as one.
  EXPECT_EQ(tx.receiver_count(), 1u);
  rx.release();
  EXPECT_EQ(tx.receiver_count(), 0u);
  // With no receivers, send returns false and current() keeps the old value.
  EXPECT_FALSE(tx.send(true));
  EXPECT_FALSE(tx.current());
  auto late = tx.subscribe();
  EXPECT_EQ(tx.receiver_count(), 1u);
  // A receiver that subscribes after the failed send has no pending change to take.
  EXPECT_FALSE(late.take_change());
  EXPECT_TRUE(tx.send(true));
  EXPECT_TRUE(late.take_change());
  EXPECT_TRUE(late.current());
}

TEST(Watch, WaitingReceiverWakesOnChangeAndWhenTheLastSenderGoes) {
  Runtime runtime(4);
  auto [tx, rx] = watch_channel<bool>(false);
  // A second sender, so changed() reports closure only once both are released.
  auto clone = tx;
  auto waiter = runtime.spawn([](WatchReceiver<bool> r) -> Task<std::vector<bool>> {
    std::vector<bool> outcomes;
    outcomes.push_back(co_await r.changed());  // the send below
    outcomes.push_back(co_await r.changed());  // every sender released
    co_return outcomes;
  }(std::move(rx)));
  // These sleeps give the waiter time to be waiting before each event; the assertions do not
  // depend on them for correctness.
  std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(tx.send(true));
  std::this_thread::sleep_for(10ms);
  tx.release();
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(waiter.is_finished());  // one sender is left
  clone.release();
  auto r = block_on(runtime, [](JoinHandle<std::vector<bool>> h) -> Task<JoinResult<std::vector<bool>>> {
    co_return co_await h.join();
  }(waiter));
  // changed() yields true for the new value and false once no sender remains.
  EXPECT_EQ(**r, (std::vector<bool>{true, false}));
}

TEST(Watch, EveryReceiverSeesAChangeFromAnyThread) {
  Runtime runtime(4);
  auto [tx, rx] = watch_channel<int>(0);
  std::vector<JoinHandle<bool>> waiters;
  for (int i = 0; i < 50; ++i) {
    waiters.push_back(runtime.spawn([](WatchReceiver<int> r) -> Task<bool> {
      // True only if the receiver woke from changed() and then read 9.
      co_return co_await r.changed() && r.current() == 9;
    }(tx.subscribe())));
  }
  rx.release();
  std::thread([tx = tx] {
    while (tx.receiver_count() < 50) std::this_thread::sleep_for(1ms);
    tx.send(9);
  }).join();
  for (auto& w : waiters) {
    auto r = block_on(runtime, [](JoinHandle<bool> h) -> Task<JoinResult<bool>> { co_return co_await h.join(); }(w));
    EXPECT_TRUE(**r);
  }
}

TEST(Oneshot, DeliversOnceOrReportsTheSenderGone) {
  Runtime runtime(2);
  {
    auto [tx, rx] = oneshot_channel<std::string>();
    // The value is sent and the thread joined before anyone receives; recv must still find it.
    std::thread([tx = std::move(tx)]() mutable { tx.send("reply"); }).join();
    auto r = block_on(runtime, [](OneshotReceiver<std::string> r) -> Task<std::optional<std::string>> {
      co_return co_await r.recv();
    }(std::move(rx)));
    EXPECT_EQ(**r, "reply");
  }
  {
    auto [tx, rx] = oneshot_channel<std::string>();
    auto r = runtime.spawn([](OneshotReceiver<std::string> r) -> Task<std::optional<std::string>> {
      co_return co_await r.recv();
    }(std::move(rx)));
    std::this_thread::sleep_for(5ms);
    // Dropping the sender without sending makes the pending recv return an empty optional.
    tx.release();
    auto got = block_on(runtime, [](JoinHandle<std::optional<std::string>> h)
                                     -> Task<JoinResult<std::optional<std::string>>> { co_return co_await h.join(); }(r));
    EXPECT_FALSE(got->value().has_value());
  }
  {
    auto [tx, rx] = oneshot_channel<int>();
    rx.release();
    // send fails when the receiver is already gone.
    EXPECT_FALSE(tx.send(1));
  }
}

// A task waiting on two channels and a deadline at once, as the speech session does, with
// producers on other threads: every value is seen and every deadline fires.
TEST(WaitSet, SelectOverChannelsAndDeadlinesLosesNoWakeUp) {
  Runtime runtime(4);
  constexpr int kPer = 20000;
  auto [atx, arx] = unbounded_channel<int>();
  auto [btx, brx] = bounded_channel<int>(16);
  auto consumer = runtime.spawn([](UnboundedReceiver<int> a, BoundedReceiver<int> b) -> Task<std::array<int, 3>> {
    std::array<int, 3> counts{};
    // Both receivers get wakers from the same WaitSet, so a send on either channel wakes the one
    // wait below.
    auto ws = co_await WaitSet::create();
    a.set_waker(ws.waker());
    b.set_waker(ws.waker());
    Interval tick(2ms);
    bool a_open = true, b_open = true;
    std::mt19937 rng(7);
    while (a_open || b_open) {
      bool handled = false;
      // A random starting branch each round keeps any one source from always getting the first
      // turn.
      const int start = static_cast<int>(rng() % 3);
      for (int k = 0; k < 3 && !handled; ++k) {
        switch ((start + k) % 3) {
          case 0:
            if (a_open) {
              auto r = a.try_recv();
              if (r.has_item()) { ++counts[0]; handled = true; }
              else if (r.is_closed()) { a_open = false; handled = true; }
            }
            break;
          case 1:
            if (b_open) {
              auto r = b.try_recv();
              if (r.has_item()) { ++counts[1]; handled = true; }
              else if (r.is_closed()) { b_open = false; handled = true; }
            }
            break;
          case 2:
            if (tick.poll()) { ++counts[2]; handled = true; }
            break;
        }
      }
      // The task waits only when no source had anything, and wait_until(tick.next()) bounds the
      // wait so the interval still fires without any sends.
      if (!handled) co_await ws.wait_until(tick.next());
    }
    // Detaches the WaitSet's waker from both receivers before the task returns.
    a.set_waker(Waker());
    b.set_waker(Waker());
    co_return counts;
  }(std::move(arx), std::move(brx)));
  std::thread ta([tx = std::move(atx)]() mutable {
    for (int i = 0; i < kPer; ++i) {
      tx.send(i);
      // Occasional pauses let the consumer drain the channel and go back to waiting, which
      // exercises the wake-up path.
      if (i % 1000 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  std::thread tb([tx = std::move(btx)]() mutable {
    for (int i = 0; i < kPer; ++i) tx.blocking_send(i);
  });
  ta.join();
  tb.join();
  auto r = block_on(runtime, [](JoinHandle<std::array<int, 3>> h) -> Task<JoinResult<std::array<int, 3>>> {
    co_return co_await h.join();
  }(consumer));
  ASSERT_TRUE(*r);
  EXPECT_EQ((**r)[0], kPer);
  EXPECT_EQ((**r)[1], kPer);
  // Ticks only need to have fired at least once; their count depends on timing.
  EXPECT_GT((**r)[2], 0);
}

}  // namespace
}  // namespace vekora::rt
