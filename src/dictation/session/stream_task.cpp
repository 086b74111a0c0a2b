#include "dictation/session/stream_task.hpp"

#include <random>

#include "core/clock.hpp"
#include "dictation/session/pre_roll.hpp"
#include "dictation/shared_state.hpp"
#include "log/log.hpp"
#include "protocol/events.hpp"
#include "runtime/runtime.hpp"
#include "runtime/scope_exit.hpp"
#include "runtime/time.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::dictation {

namespace {

constexpr std::uint64_t MAX_RECONNECTS = 3;

struct LastEnd {
  std::string end_text;
  EndKind kind;
  bool connected;
};

enum class WaitOutcome { Wake, Exit };

// Holds the microphone's audio while no connection is open, until speech is heard on two
// consecutive ticks (wake) or the dictation ends.
rt::Task<WaitOutcome> hibernation_wait(StreamTaskInputs& in, PreRoll& pre_roll, const SessionTimings& t,
                                       std::mt19937& rng) {
  std::uint32_t voice_hits = 0;
  rt::Interval tick(t.hibernation_tick);
  tick.poll();  // the first tick is due at once and consumed here
  auto stop_rx = in.stop.subscribe();
  auto ws = co_await rt::WaitSet::create();
  in.audio_chunks.set_waker(ws.waker());
  stop_rx.set_waker(ws.waker());
  const rt::ScopeExit clear{[&] {
    in.audio_chunks.set_waker(rt::Waker());
    stop_rx.set_waker(rt::Waker());
  }};
  for (;;) {
    if (in.stop.current()) co_return WaitOutcome::Exit;
    // Whichever is ready; when several are, none has priority.
    const unsigned start = rng() % 3;
    bool handled = false;
    for (unsigned k = 0; k < 3 && !handled; ++k) {
      switch ((start + k) % 3) {
        case 0: {
          auto r = in.audio_chunks.try_recv();
          if (r.has_item()) {
            pre_roll.push(std::move(r).take());
            handled = true;
          } else if (r.is_closed()) {
            co_return WaitOutcome::Exit;  // the microphone stream was released
          }
          break;
        }
        case 1:
          if (tick.poll()) {
            handled = true;
            const std::uint64_t silence = elapsed_ms(dictation_state().LAST_VOICE_MS.load(), wall_clock_ms());
            if (silence > t.wake_window_ms) {
              voice_hits = 0;
            } else if (++voice_hits >= 2) {
              co_return WaitOutcome::Wake;
            }
          }
          break;
        case 2:
          if (stop_rx.take_change()) handled = true;  // looked at again at the top
          break;
      }
    }
    if (!handled) co_await ws.wait_until(tick.next());
  }
}

// Waits out a reconnect delay; false when the dictation was stopped meanwhile.
rt::Task<bool> reconnect_delay(StreamTaskInputs& in, rt::Duration delay) {
  auto stop_rx = in.stop.subscribe();
  if (in.stop.current()) co_return false;  // stopped before this receiver existed
  auto ws = co_await rt::WaitSet::create();
  stop_rx.set_waker(ws.waker());
  const rt::ScopeExit clear{[&] { stop_rx.set_waker(rt::Waker()); }};
  const auto deadline = rt::Clock::now() + delay;
  while (rt::Clock::now() < deadline) {
    if (stop_rx.take_change()) co_return false;
    co_await ws.wait_until(deadline);
  }
  if (stop_rx.take_change()) co_return false;
  co_return !in.stop.current();
}

}  // namespace

rt::Task<std::optional<StreamEndNotice>> stream_task(StreamTaskInputs in, StreamTaskDeps deps) {
  const SessionTimings& t = deps.timings;
  std::mt19937 rng{std::random_device{}()};
  std::uint64_t reconnect_count = 0;
  std::optional<LastEnd> last_end;
  PreRoll pre_roll;

  for (;;) {
    if (dictation_state().HIBERNATING.load()) {
      if (co_await hibernation_wait(in, pre_roll, t, rng) == WaitOutcome::Exit) break;
      dictation_state().HIBERNATING.store(false);
      reconnect_count = 0;
      log_line("하이버네이션 해제 — 말 시작, 재연결");
    }

    bool session_connected = false;
    const auto session_start = rt::Clock::now();
    auto result =
        co_await deps.run_session(session_connected, in.audio_chunks, in.final_text, pre_roll.take_all());

    if (in.stop.current()) break;  // stopped: the session's outcome doesn't matter
    if (session_connected && rt::Clock::now() - session_start >= t.reconnect_reset) reconnect_count = 0;
    if (result) {
      if (*result) continue;  // folded: wait for speech, or reconnect at once
      break;                  // the server finished the stream
    }

    const std::string end_text = result.error().full_text();
    log_line("[stt] 스트림 종료: " + end_text);
    const EndKind kind = classify_stream_end(end_text);
    if (kind == EndKind::Auth) {
      // A whole atomic save with syncs to disk: off the runtime's workers.
      (void)co_await in.app->runtime().spawn_blocking(deps.clear_token);
      log_line("인증 실패로 로컬 토큰 비움");
      (void)in.app->emit(protocol::events::AUTH_EXPIRED, "null");
    } else if (kind == EndKind::Other && reconnect_count < MAX_RECONNECTS) {
      const auto delay = t.reconnect_delays[reconnect_count];
      ++reconnect_count;
      log_line("[stt] 재연결 시도 " + std::to_string(reconnect_count) + "/" + std::to_string(MAX_RECONNECTS) +
               " — " + std::to_string(delay.count()) + "ms 후");
      if (co_await reconnect_delay(in, delay)) continue;
      break;  // stopped during the delay: no notice
    }
    last_end = LastEnd{end_text, kind, session_connected};
    break;
  }

  // The way out.
  in.final_text.release();
  // A stop meanwhile (a press) wins: the user ended this dictation and sees no notice for it.
  std::optional<StreamEndNotice> SESSION_END_NOTICE;
  if (last_end && !in.stop.current()) {
    SESSION_END_NOTICE = stream_end_notice(last_end->kind, last_end->end_text, last_end->connected);
  }
  in.stop.send(true);
  co_return SESSION_END_NOTICE;
}

}  // namespace vekora::dictation
