/*
 * Drives the overlay window helpers and three background timers against a FakeDesktop that records
 * window calls, built-window descriptions and emitted payloads. ensure_overlay and prepare_overlay
 * build the overlay once and place it from its monitor, differing in whether they show it;
 * show_overlay_notice emits and keeps the latest notice. silence_timer, audio_level_emitter and
 * foreground_app_tracker run as coroutines on a two-thread runtime and read the shared dictation
 * and overlay state. Each test here ends them in one of three ways: releasing the stop receiver,
 * passing the standby limit, or stopping the main loop. Logs land in a temporary home whose app
 * log the tests search.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/timers.hpp"
#include "dictation/shared_state.hpp"
#include "runtime/runtime.hpp"
#include "support/block_on.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_home.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class SessionTasksTest : public ::testing::Test {
 protected:
  // Timings are shrunk so the timers tick in milliseconds and a whole hibernate-then-standby cycle
  // ends quickly. Both state stores are reset because the overlay and timers read them.
  SessionTasksTest() {
    reset_dictation_state();
    reset_overlay_state();
    timings.silence_tick = 10ms;
    timings.countdown_ms = 100;
    timings.hibernate_ms = 3000;
    timings.standby_limit = 150ms;
    timings.level_tick = 5ms;
    timings.foreground_tick = 5ms;
  }

  std::string log() { return home.app_log(); }

  test::TempHome home;
  rt::Runtime runtime{2};
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
  // The fake desktop doubles as the application handle passed to every function under test.
  platform::AppHandle app = desktop;
  SessionTimings timings;
};

TEST_F(SessionTasksTest, NewOverlayIsBuiltHiddenUnfocusableAndPlacedTopRight) {
  desktop->on_window_built([](test::FakeWindow& w) {
    w.set_monitor(platform::Monitor{{0, 0}, {1920, 1080}, 1.5});
    // 480 × 108 physical at scale 1.5 is 320 × 72 logical. The monitor is 1920 / 1.5 = 1280
    // logical wide, and 1280 − 320 − 16 = 944 is the x the set_position call must carry.
    w.set_outer_size({480, 108});
  });
  auto overlay = ensure_overlay(app);
  ASSERT_TRUE(overlay);
  const auto built = desktop->built_windows();
  ASSERT_EQ(built.size(), 1u);
  const auto& o = built[0];
  EXPECT_EQ(o.label, "overlay");
  EXPECT_EQ(o.url, "index.html?overlay=1");
  EXPECT_EQ(o.title, "overlay");
  EXPECT_EQ(o.inner_size, (platform::LogicalSize{320, 72}));
  // Built hidden; show comes later as a separate call, after placement.
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.transparent && o.always_on_top && o.skip_taskbar);
  EXPECT_FALSE(o.decorations || o.shadow || o.focused || o.focusable);
  EXPECT_THAT(desktop->window("overlay")->calls(),
              ElementsAre("current_monitor", "outer_size", "set_position 944 24", "show"));

  // Already there (and hidden): shown where it is, nothing built or moved.
  (void)overlay->hide();
  // The second call finds the existing window, so it neither builds nor moves it and only shows it
  // again.
  ensure_overlay(app);
  EXPECT_EQ(desktop->build_attempts(), 1u);
  EXPECT_THAT(desktop->window("overlay")->calls(),
              ElementsAre("current_monitor", "outer_size", "set_position 944 24", "show", "hide", "show"));
}

TEST_F(SessionTasksTest, APreparedOverlayIsPlacedButHiddenAndTheFirstDictationOnlyShowsIt) {
  desktop->on_window_built([](test::FakeWindow& w) {
    w.set_monitor(platform::Monitor{{0, 0}, {1920, 1080}, 1.5});
    w.set_outer_size({480, 108});
  });
  // Builds and places the window like ensure_overlay but stops before show.
  prepare_overlay(app);
  auto overlay = desktop->window("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_EQ(desktop->built_windows().at(0).url, "index.html?overlay=1");
  EXPECT_FALSE(overlay->visible());
  EXPECT_THAT(overlay->calls(), ElementsAre("current_monitor", "outer_size", "set_position 944 24"));

  prepare_overlay(app);  // there already: left alone
  // Returns the prepared window and adds just the show call.
  EXPECT_EQ(ensure_overlay(app), overlay);
  EXPECT_EQ(desktop->build_attempts(), 1u);
  EXPECT_TRUE(overlay->visible());
  EXPECT_THAT(overlay->calls(), ElementsAre("current_monitor", "outer_size", "set_position 944 24", "show"));
}

TEST_F(SessionTasksTest, OverlayWithoutMonitorIsNotMoved) {
  // With no monitor on the fake window, placement stops after current_monitor: no outer_size read
  // and no set_position.
  ensure_overlay(app);
  EXPECT_THAT(desktop->window("overlay")->calls(), ElementsAre("current_monitor", "show"));
}

TEST_F(SessionTasksTest, NoticeIsKeptForThePageAndSentToIt) {
  show_overlay_notice(app, "마이크를 사용할 수 없어요.", false);
  show_overlay_notice(app, "로그인이 필요해요.", true);
  // Each notice is emitted at once; action is open_settings only when the flag is true and an
  // empty string otherwise.
  EXPECT_EQ(desktop->payloads("overlay_notice"),
            (std::vector<std::string>{"{\"action\":\"\",\"text\":\"마이크를 사용할 수 없어요.\"}",
                                      "{\"action\":\"open_settings\",\"text\":\"로그인이 필요해요.\"}"}));
  EXPECT_EQ(take_overlay_notice(), (OverlayNotice{"로그인이 필요해요.", true}));  // the latest only
  EXPECT_NE(log().find("알림 표시: 로그인이 필요해요."), std::string::npos);
}

TEST_F(SessionTasksTest, NoticeWithoutAnOverlayIsOnlyLogged) {
  // With window building failing, the notice reaches no page: it is logged next to the build error
  // and not kept as pending.
  desktop->fail_build_window(Error("no display"));
  show_overlay_notice(app, "설정을 찾지 못했어요.", true);
  const std::string text = log();
  EXPECT_NE(text.find("알림 표시: 설정을 찾지 못했어요."), std::string::npos);
  EXPECT_NE(text.find("오버레이 생성 실패: no display"), std::string::npos);
  EXPECT_FALSE(pending_overlay_notice());
  EXPECT_TRUE(desktop->payloads("overlay_notice").empty());
}

TEST_F(SessionTasksTest, SilenceTimerCountsDownHibernatesAndEndsAfterTheStandbyLimit) {
  auto [stop, rx] = rt::watch_channel(false);
  // 2950 ms of silence against hibernate_ms 3000 puts the timer in its final counting second, so
  // its first emission has seconds_left 1.
  dictation_state().LAST_VOICE_MS = wall_clock_ms() - 2950;  // the countdown's last second
  // block_on returns only when the timer ends by itself. After hibernating it waits standby_limit
  // (150 ms), then sends true on stop.
  auto r = test::block_on(runtime, silence_timer(app, stop, true, timings));
  ASSERT_TRUE(r);
  EXPECT_TRUE(rx.current());  // the standby stop
  EXPECT_TRUE(dictation_state().HIBERNATING);
  EXPECT_EQ(desktop->payloads("overlay_silence"),
            (std::vector<std::string>{"{\"seconds_left\":1,\"state\":\"counting\"}",
                                      "{\"seconds_left\":-1,\"state\":\"waiting\"}"}));
  const std::string text = log();
  EXPECT_NE(text.find("무음 3초 — 하이버네이션 요청"), std::string::npos);
  EXPECT_NE(text.find("대기 10분 경과 — 세션 종료"), std::string::npos);
  // The line the next test finds when HIBERNATING is already set must be absent here, because this
  // timer requested hibernation itself.
  EXPECT_EQ(text.find("하이버네이션 시작 — 대기(연결 접힘)"), std::string::npos);  // it asked itself
}

TEST_F(SessionTasksTest, SilenceTimerWithoutIndicatorEmitsNothingAndStopsWithTheReceiver) {
  auto [stop, rx] = rt::watch_channel(false);
  dictation_state().HIBERNATING = true;  // the stream folded already: the timer takes over the standby count
  // A 10 s limit keeps the timer from ending on its own before the receiver is released.
  timings.standby_limit = 10s;
  auto handle = runtime.spawn(silence_timer(app, stop, false, timings));
  std::this_thread::sleep_for(50ms);
  // Releasing the receiver is the only way this timer can end, so a clean join shows it watches
  // for that.
  rx.release();
  // The join is wrapped in a coroutine because JoinHandle::join is awaited rather than called
  // blocking.
  auto r = test::block_on(runtime, [](rt::JoinHandle<void> h) -> rt::Task<rt::JoinResult<void>> {
    co_return co_await h.join();
  }(handle));
  EXPECT_TRUE(*r);
  EXPECT_TRUE(desktop->payloads("overlay_silence").empty());
  EXPECT_NE(log().find("하이버네이션 시작 — 대기(연결 접힘)"), std::string::npos);
}

TEST_F(SessionTasksTest, LevelJumpsUpAndDecaysByAFifthPerTick) {
  auto [stop, rx] = rt::watch_channel(false);
  dictation_state().MIC_PEAK = 1.0f;
  // The test waits for the first emission so the peak of 1.0 has been read before it is cleared to
  // 0.
  auto handle = runtime.spawn(audio_level_emitter(app, stop, timings));
  while (desktop->payloads("audio_level").empty()) std::this_thread::sleep_for(1ms);
  dictation_state().MIC_PEAK = 0.0f;
  while (desktop->payloads("audio_level").size() < 8) std::this_thread::sleep_for(1ms);
  rx.release();
  test::block_on(runtime, [](rt::JoinHandle<void> h) -> rt::Task<void> { co_await h.join(); }(handle));
  auto levels = desktop->payloads("audio_level");
  // The emitter may send 1.0 several times before the peak is cleared, so decay is measured from
  // the last 1.0; base() − 1 turns the reverse iterator back into that element.
  const auto last_full = std::find(levels.rbegin(), levels.rend(), "1.0");
  ASSERT_NE(last_full, levels.rend());
  std::vector<std::string> decay(last_full.base() - 1, levels.end());
  decay.resize(5);
  // Each tick multiplies by 0.8; the long tails are float rounding of 0.64 and 0.4096 printed in
  // full.
  EXPECT_EQ(decay, (std::vector<std::string>{"1.0", "0.8", "0.64000005", "0.512", "0.40960002"}));
}

TEST_F(SessionTasksTest, ForegroundTrackerUpdatesTheStateOnlyWhenTheApplicationChanges) {
  set_overlay_state({"", std::nullopt, 30});
  auto [stop, rx] = rt::watch_channel(false);
  // A new app, the same app again, no answer, then a second app that query repeats for every later
  // call.
  std::vector<std::optional<platform::ForegroundApp>> answers = {
      platform::ForegroundApp{"Gedit", "gedit.Gedit", "data:image/png;base64,AA=="},
      platform::ForegroundApp{"Gedit", "gedit.Gedit", "data:image/png;base64,AA=="},
      std::nullopt,
      platform::ForegroundApp{"XTerm", "xterm.XTerm", std::nullopt},
  };
  std::atomic<std::size_t> asked{0};
  auto query = [&]() -> std::optional<platform::ForegroundApp> {
    const std::size_t i = asked++;
    return i < answers.size() ? answers[i] : answers.back();
  };
  // The test polls until six queries have run, which covers all four answers plus two repeats of
  // the last one.
  auto handle = runtime.spawn(foreground_app_tracker(app, stop, query, timings));
  while (asked < 6) std::this_thread::sleep_for(1ms);
  rx.release();
  test::block_on(runtime, [](rt::JoinHandle<void> h) -> rt::Task<void> { co_await h.join(); }(handle));
  // Only the two changes are emitted: the repeated Gedit and the empty answer produce nothing, and
  // a missing icon is sent as null.
  EXPECT_EQ(desktop->payloads("overlay_app"),
            (std::vector<std::string>{"{\"app_icon\":\"data:image/png;base64,AA==\",\"app_name\":\"Gedit\"}",
                                      "{\"app_icon\":null,\"app_name\":\"XTerm\"}"}));
  // The app name is updated while the opacity of 30 set at the start is kept.
  EXPECT_EQ(overlay_state(), (OverlayState{"XTerm", std::nullopt, 30}));
}

TEST_F(SessionTasksTest, ForegroundTrackerEndsWhenTheMainThreadIsGone) {
  auto [stop, rx] = rt::watch_channel(false);
  // With the main loop stopped, the tracker returns successfully without needing the stop signal
  // and emits nothing.
  desktop->stop_main_loop();
  auto r = test::block_on(runtime, foreground_app_tracker(app, stop, [] { return std::optional<platform::ForegroundApp>(); }, timings));
  EXPECT_TRUE(r);
  EXPECT_TRUE(desktop->payloads("overlay_app").empty());
}

}  // namespace
}  // namespace vekora::dictation
