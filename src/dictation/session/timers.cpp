/*
 * Periodic tasks for one dictation: a silence watcher driving hibernation and the standby limit, a
 * decaying level meter, and a foreground-application tracker. Each sleeps its tick and returns
 * once stop has no receivers; only the silence timer ends the dictation itself.
 */
#include "dictation/session/timers.hpp"

#include <cmath>
#include <memory>

#include "core/clock.hpp"
#include "core/float_text.hpp"
#include "core/json.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/silence.hpp"
#include "dictation/shared_state.hpp"
#include "log/log.hpp"
#include "protocol/events.hpp"
#include "runtime/time.hpp"

namespace vekora::dictation {

rt::Task<void> silence_timer(platform::AppHandle app, rt::WatchSender<bool> stop, bool show_indicator,
                             SessionTimings timings) {
  std::string last_key;
  std::optional<rt::TimePoint> standby_since;
  for (;;) {
    co_await rt::sleep_for(timings.silence_tick);
    if (stop.receiver_count() == 0) co_return;
    const std::uint64_t silence = elapsed_ms(dictation_state().LAST_VOICE_MS.load(), wall_clock_ms());
    SilenceState state;
    // While hibernating the indicator shows Waiting whatever the silence, and standby_since starts
    // on the first such tick even when the flag was set elsewhere.
    if (dictation_state().HIBERNATING.load()) {
      state = {SilenceState::Kind::Waiting, -1};
      if (!standby_since) {
        standby_since = rt::Clock::now();
        log_line("하이버네이션 시작 — 대기(연결 접힘)");
      }
    } else {
      standby_since.reset();
      state = silence_state_for(silence, timings.countdown_ms, timings.hibernate_ms);
      // This timer sets HIBERNATING, and the standby clock starts with the request.
      if (state.kind == SilenceState::Kind::Waiting) {
        dictation_state().HIBERNATING.store(true);
        standby_since = rt::Clock::now();
        log_line("무음 " + std::to_string(timings.hibernate_ms / 1000) + "초 — 하이버네이션 요청");
      }
    }
    // Events go out only when the kind or the seconds change, compared through silence_key.
    if (auto key = silence_key(state); key != last_key) {
      last_key = std::move(key);
      if (show_indicator) (void)app->emit(protocol::events::OVERLAY_SILENCE, silence_json(state));
    }
    // Standby runs on the monotonic clock; any non-hibernating tick resets it.
    if (standby_since && rt::Clock::now() - *standby_since >= timings.standby_limit) {
      log_line("대기 10분 경과 — 세션 종료");
      stop.send(true);
      co_return;
    }
  }
}

rt::Task<void> audio_level_emitter(platform::AppHandle app, rt::WatchSender<bool> stop, SessionTimings timings) {
  // Each tick the level decays by 0.8 unless the fresh peak is higher: 0.5 then a peak of 0.1
  // gives 0.4.
  float level = 0.0f;
  for (;;) {
    co_await rt::sleep_for(timings.level_tick);
    // fmax takes the other operand when one is NaN.
    level = std::fmax(dictation_state().MIC_PEAK.load(), level * 0.8f);
    (void)app->emit(protocol::events::AUDIO_LEVEL, shortest_float_json(level));
    // Checked after emitting, so one last level goes out after the stop.
    if (stop.receiver_count() == 0) co_return;
  }
}

void query_foreground_app_on_main(const ForegroundQuery& query,
                                  rt::OneshotSender<std::optional<platform::ForegroundApp>> reply) {
  reply.send(query());
}

rt::Task<void> foreground_app_tracker(platform::AppHandle app, rt::WatchSender<bool> stop, ForegroundQuery query,
                                      SessionTimings timings) {
  std::string last_key;
  for (;;) {
    co_await rt::sleep_for(timings.foreground_tick);
    if (stop.receiver_count() == 0) co_return;
    auto [tx, rx] = rt::oneshot_channel<std::optional<platform::ForegroundApp>>();
    auto shared_tx = std::make_shared<decltype(tx)>(std::move(tx));
    const bool posted = app->run_on_main([query, shared_tx] { query_foreground_app_on_main(query, std::move(*shared_tx)); });
    // A refused post ends the tracker.
    if (!posted) co_return;
    auto reply = co_await rx.recv();
    // A closed reply channel or no foreground app skips this tick without clearing last_key.
    if (!reply || !*reply) continue;
    const platform::ForegroundApp& fg = **reply;
    // The key pairs name and id, so only a change of either emits OVERLAY_APP and updates the
    // overlay.
    std::string key = fg.name + "|" + fg.id;
    if (key == last_key) continue;
    last_key = std::move(key);
    set_overlay_app(fg.name, fg.icon);
    (void)app->emit(protocol::events::OVERLAY_APP,
                    compact_json(Json{{"app_icon", fg.icon ? Json(*fg.icon) : Json(nullptr)}, {"app_name", fg.name}}));
  }
}

}  // namespace vekora::dictation
