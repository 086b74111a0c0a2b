/*
 * Runs stream_task, the supervisor around a speech session, with the real session replaced by
 * scripted(), so each attempt follows a SessionScript taken from a queue. Each attempt records its
 * pre-roll size and start time. run() then checks how the task ended: reconnect counts and delays,
 * token clearing and the auth event on a rejected token, the returned notice, and the value left
 * on the stop channel. It also covers the hibernation fold, where held audio is replayed to the
 * next session. The scripts, the stop sender, the audio channel and the shared voice time are the
 * only inputs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "core/clock.hpp"
#include "dictation/session/stream_task.hpp"
#include "dictation/shared_state.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "support/block_on.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_home.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;

// What one scripted speech session does when the supervisor runs it.
struct SessionScript {
  // Written into the supervisor's connected flag, which picks between the disconnected and
  // cannot-connect notices.
  bool connects = true;
  // false ends the task cleanly and an error is a stream end the task classifies; the fold test
  // pairs true with setting HIBERNATING.
  Result<bool> outcome = false;
  // How long the session stays open before returning, used to outlast reconnect_reset.
  rt::Duration runs_for = 0ms;
  std::function<void()> during;  // called while the session runs
};

struct SessionRecord {
  std::size_t pre_roll_samples = 0;
  rt::TimePoint started;
};

class StreamTaskTest : public ::testing::Test {
 protected:
  StreamTaskTest() {
    // keep_rx holds the receiver so the channel stays open and its last value can be read after
    // the task ends.
    auto [stop_tx, stop_rx] = rt::watch_channel(false);
    stop = std::make_unique<rt::WatchSender<bool>>(std::move(stop_tx));
    keep_rx = std::make_unique<rt::WatchReceiver<bool>>(std::move(stop_rx));
    reset_dictation_state();
    // Short delays keep the retry tests fast; the three delays are used in order, one per retry.
    timings.reconnect_delays = {10ms, 20ms, 30ms};
    timings.reconnect_reset = 200ms;
    timings.hibernation_tick = 10ms;
  }

  RunSpeechSession scripted() {
    return [this](bool& connected, rt::BoundedReceiver<AudioChunk>&, rt::UnboundedSender<TranscriptUpdate>,
                  std::vector<AudioChunk> pre_roll) -> rt::Task<Result<bool>> {
      SessionScript s;
      {
        // Sessions run on runtime threads while the test thread fills scripts and reads records,
        // so both go through this mutex.
        std::lock_guard lock(mutex);
        std::size_t samples = 0;
        for (auto& c : pre_roll) samples += c.size();
        records.push_back({samples, rt::Clock::now()});
        // Once the queue is empty, every later attempt ends cleanly, which ends the task.
        if (!scripts.empty()) {
          s = scripts.front();
          scripts.pop_front();
        } else {
          s.outcome = false;  // finished
        }
      }
      connected = s.connects;
      // during runs before the sleep, so a stop it sends arrives while the session is still open.
      if (s.during) s.during();
      if (s.runs_for > 0ms) co_await rt::sleep_for(s.runs_for);
      co_return s.outcome;
    };
  }

  // Runs the task to its end (its notice in end_notice) and gives what the stop signal ended as.
  bool run(rt::BoundedReceiver<AudioChunk> chunks) {
    auto [text_tx, text_rx] = rt::unbounded_channel<TranscriptUpdate>();
    StreamTaskInputs in{app, std::move(chunks), *stop, std::move(text_tx)};
    // The token-clearing dependency is replaced by a counter.
    StreamTaskDeps deps{scripted(), [this] { ++token_clears; }, timings};
    auto r = test::block_on(runtime, stream_task(std::move(in), std::move(deps)));
    EXPECT_TRUE(r);
    if (r) end_notice = *r;
    // is_closed proves the task dropped its transcript sender rather than keeping it alive.
    EXPECT_TRUE(text_rx.try_recv().is_closed());  // the task released its sender
    // The stop channel's last value shows whether stop was signalled, by the task itself when it
    // gave up or by a test.
    return keep_rx->current();
  }

  std::string log() { return home.app_log(); }

  test::TempHome home;
  rt::Runtime runtime{2};
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
  platform::AppHandle app = desktop;
  SessionTimings timings;
  std::mutex mutex;
  std::deque<SessionScript> scripts;
  std::vector<SessionRecord> records;
  int token_clears = 0;
  std::optional<StreamEndNotice> end_notice;
  std::unique_ptr<rt::WatchSender<bool>> stop;
  std::unique_ptr<rt::WatchReceiver<bool>> keep_rx;
};

Result<bool> failure(const std::string& message, const std::string& cause = "") {
  // With a cause, the text reads message: cause, the form the task logs and classifies.
  return fail(cause.empty() ? Error(message) : Error(cause).context(message));
}

TEST_F(StreamTaskTest, ThreeReconnectsWithGrowingDelaysThenTheCannotConnectNotice) {
  // A first attempt plus three retries, all failing to connect.
  for (int i = 0; i < 4; ++i) {
    scripts.push_back({false, failure("failed to connect to STT server", "Connection refused")});
  }
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  EXPECT_TRUE(run(std::move(rx)));
  ASSERT_EQ(records.size(), 4u);
  // Gaps between attempt starts are at least 10, 20 and 30 ms, one delay per retry in order.
  EXPECT_GE(records[1].started - records[0].started, 10ms);
  EXPECT_GE(records[2].started - records[1].started, 20ms);
  EXPECT_GE(records[3].started - records[2].started, 30ms);
  const std::string text = log();
  EXPECT_NE(text.find("[stt] 스트림 종료: failed to connect to STT server: Connection refused"), std::string::npos);
  EXPECT_NE(text.find("[stt] 재연결 시도 1/3 — 10ms 후"), std::string::npos);
  EXPECT_NE(text.find("[stt] 재연결 시도 3/3 — 30ms 후"), std::string::npos);
  // No fourth retry is logged; after three, the task ends with a notice.
  EXPECT_EQ(text.find("재연결 시도 4/3"), std::string::npos);
  EXPECT_EQ(end_notice, (StreamEndNotice{std::string(NOTICE_CANNOT_CONNECT), false}));
}

TEST_F(StreamTaskTest, RejectedTokenClearsItTellsThePagesAndEndsWithTheLoginNotice) {
  scripts.push_back({true, failure("STT websocket closed: code=4001 invalid token (4001)")});
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  EXPECT_TRUE(run(std::move(rx)));
  EXPECT_EQ(records.size(), 1u);
  // The token is cleared once and the pages get an auth_expired event with a null payload; no
  // retry follows.
  EXPECT_EQ(token_clears, 1);
  EXPECT_EQ(desktop->events(), (std::vector<test::EmittedEvent>{{"auth_expired", "null"}}));
  EXPECT_NE(log().find("인증 실패로 로컬 토큰 비움"), std::string::npos);
  EXPECT_EQ(end_notice, (StreamEndNotice{std::string(NOTICE_LOGIN_EXPIRED), true}));
}

TEST_F(StreamTaskTest, ABlockedAccountIsNotRetried) {
  scripts.push_back({true, failure("STT websocket closed: code=4004 blocked (4004)")});
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  run(std::move(rx));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(end_notice->text, notice_account_blocked());
}

TEST_F(StreamTaskTest, AStopDuringAReconnectDelayEndsAtOnceWithoutANotice) {
  // 10 s delays would outlast the 5 s bound below unless the stop cuts the wait short.
  timings.reconnect_delays = {10s, 10s, 10s};
  scripts.push_back({false, failure("STT websocket closed unexpectedly")});
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  // The stopper waits for the first retry log line so the stop lands inside that delay.
  std::thread stopper([this] {
    while (log().find("재연결 시도 1/3") == std::string::npos) std::this_thread::sleep_for(5ms);
    stop->send(true);
  });
  const auto t0 = rt::Clock::now();
  EXPECT_TRUE(run(std::move(rx)));
  stopper.join();
  EXPECT_LT(rt::Clock::now() - t0, 5s);
  EXPECT_EQ(records.size(), 1u);
  // A task ended by the stop returns no notice.
  EXPECT_FALSE(end_notice);
}

TEST_F(StreamTaskTest, ASessionEndingAfterAStopIsNotReported) {
  // The stop is sent from inside the session, before it returns its failure.
  scripts.push_back({true, failure("STT websocket closed unexpectedly"), 0ms, [this] { stop->send(true); }});
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  EXPECT_TRUE(run(std::move(rx)));
  // No stream-end line is logged once stop is set.
  EXPECT_EQ(log().find("스트림 종료"), std::string::npos);
  EXPECT_FALSE(end_notice);
}

TEST_F(StreamTaskTest, ALongConnectedSessionResetsTheReconnectCount) {
  // Two quick failures, then one that ran past the reset time: the count starts again, so six
  // sessions fail before the notice instead of four.
  scripts.push_back({true, failure("STT websocket closed unexpectedly")});
  scripts.push_back({true, failure("STT websocket closed unexpectedly")});
  scripts.push_back({true, failure("STT websocket closed unexpectedly"), 250ms});
  for (int i = 0; i < 3; ++i) scripts.push_back({true, failure("STT websocket closed unexpectedly")});
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  run(std::move(rx));
  EXPECT_EQ(records.size(), 6u);
  EXPECT_EQ(end_notice, (StreamEndNotice{std::string(NOTICE_DISCONNECTED), false}));
}

TEST_F(StreamTaskTest, FoldHoldsAudioUntilSpeechThenReplaysItToTheNextSession) {
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(1024);
  // The first session sets HIBERNATING and returns true; the speaker thread then feeds audio for
  // the task to hold while folded.
  scripts.push_back({true, true, 0ms, [] { dictation_state().HIBERNATING = true; }});  // folds
  std::thread speaker([&tx = tx] {
    // Capacity 1024 lets all 200 chunks queue without blocking; 200 × 160 = 32000 samples, more
    // than the pre-roll keeps.
    for (int i = 0; i < 200; ++i) tx.blocking_send(AudioChunk(160, 1));  // 32000 samples of silence
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 10; ++i) {  // speech: the capture keeps moving the voice time
      dictation_state().LAST_VOICE_MS = wall_clock_ms();
      std::this_thread::sleep_for(5ms);
    }
  });
  // A voice time 60 s old makes the first audio silence, so the task stays folded until the
  // speaker moves the time forward.
  dictation_state().LAST_VOICE_MS = wall_clock_ms() - 60000;
  EXPECT_TRUE(run(std::move(rx)));
  speaker.join();
  ASSERT_EQ(records.size(), 2u);
  // Only the newest 24000 samples, 150 chunks, of the 32000 sent reach the second session.
  EXPECT_EQ(records[1].pre_roll_samples, 24000u);  // the latest 1.5 s
  EXPECT_FALSE(dictation_state().HIBERNATING);
  EXPECT_NE(log().find("하이버네이션 해제 — 말 시작, 재연결"), std::string::npos);
  EXPECT_FALSE(end_notice);
}

TEST_F(StreamTaskTest, MicrophoneEndingDuringHibernationEndsTheTaskWithoutANotice) {
  auto [tx, rx] = rt::bounded_channel<AudioChunk>(8);
  dictation_state().HIBERNATING = true;
  dictation_state().LAST_VOICE_MS = wall_clock_ms() - 60000;
  // Dropping the sender closes the audio channel while folded and with no recent speech.
  tx.release();
  EXPECT_TRUE(run(std::move(rx)));
  // No session starts: the closed microphone ends the task while it is still hibernating.
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(end_notice);
}

}  // namespace
}  // namespace vekora::dictation
