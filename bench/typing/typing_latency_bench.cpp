// From a TranscriptUpdate arriving at the typing worker to the first character handed to the
// keyboard simulator, without polishing: with a recording simulator, and with the X11 one
// when a display is there (run it under scripts/with-test-desktop.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "dictation/typing/typing_worker.hpp"

namespace vekora::dictation {
namespace {

using Clock = std::chrono::steady_clock;

// Wraps a simulator and notes when its first text operation starts.
struct FirstCharacter {
  std::mutex mutex;
  std::condition_variable cv;
  // Set by the first mark() after the last wait(), so later text operations of the same update
  // don't move the timestamp.
  std::optional<Clock::time_point> at;

  void mark() {
    std::lock_guard lock(mutex);
    if (!at) at = Clock::now();
    cv.notify_all();
  }
  Clock::time_point wait() {
    std::unique_lock lock(mutex);
    // A mark made before the wait still counts, since the predicate checks the stored value first.
    cv.wait(lock, [&] { return at.has_value(); });
    const auto t = *at;
    // Cleared so that the next iteration waits for a new mark.
    at.reset();
    return t;
  }
};

// Marks the time before forwarding. In the recording case inner_ is null, nothing is typed and a
// default Status is returned.
class Timed final : public platform::KeyboardInput {
 public:
  Timed(std::unique_ptr<platform::KeyboardInput> inner, FirstCharacter& first)
      : inner_(std::move(inner)), first_(first) {}
  Status type(std::string_view text) override {
    first_.mark();
    return inner_ ? inner_->type(text) : Status();
  }

 private:
  std::unique_ptr<platform::KeyboardInput> inner_;
  FirstCharacter& first_;
};

void run(benchmark::State& state, bool real_keyboard) {
  if (real_keyboard && !std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  FirstCharacter first;
  TypingDeps deps;
  // Pauses become no-ops, so pacing never enters the measured time.
  deps.typing.sleep = [](std::chrono::nanoseconds) {};
  // With a real keyboard, a creation failure passes its error through. Otherwise the Timed wrapper
  // gets no inner simulator.
  deps.typing.keyboard = [&first, real_keyboard]() -> Result<std::unique_ptr<platform::KeyboardInput>> {
    std::unique_ptr<platform::KeyboardInput> inner;
    if (real_keyboard) {
      auto created = platform::create_keyboard_input();
      if (!created) return fail(created.error());
      inner = std::move(*created);
    }
    return std::unique_ptr<platform::KeyboardInput>(std::make_unique<Timed>(std::move(inner), first));
  };

  rt::Runtime runtime(2);
  auto [tx, rx] = rt::unbounded_channel<TranscriptUpdate>();
  auto worker =
      runtime.spawn(typing_worker(runtime, "http://127.0.0.1:1", "token", std::nullopt, std::move(rx),
                                  std::make_shared<std::atomic<bool>>(false), std::move(deps)));
  std::vector<double> samples;
  for (auto _ : state) {
    // The time is taken just before the send, so the measured span covers the channel, the worker
    // and the hand-off to the simulator.
    const auto sent = Clock::now();
    tx.send({"a", ""});  // a key of every layout: no remapping
    const auto typed = first.wait();
    const double seconds = std::chrono::duration<double>(typed - sent).count();
    // Manual time: the benchmark reports this span instead of the loop's wall time.
    state.SetIterationTime(seconds);
    samples.push_back(seconds);
  }
  tx.release();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    // From the sorted samples: with 2000 iterations the median is index 1000 and p99 is index
    // 1980; with 200 they are 100 and 198.
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["p99_us"] = samples[samples.size() * 99 / 100] * 1e6;
  }
}

void BM_UpdateToFirstCharacter_Recording(benchmark::State& state) { run(state, false); }
void BM_UpdateToFirstCharacter_X11(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_UpdateToFirstCharacter_Recording)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateToFirstCharacter_X11)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vekora::dictation
