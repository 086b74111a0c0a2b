// The overlay and window commands, the state the pages read, the restart and the links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "dictation/session/overlay.hpp"
#include "services/update_state.hpp"

namespace vekora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds a helper that builds the overlay from the dictation window options and returns the fake
// window registered as "overlay".
class WindowCommandTest : public CommandTest {
 protected:
  // EXPECT_TRUE does not stop the test, so a failed build gives back a null pointer here.
  std::shared_ptr<FakeWindow> build_overlay() {
    EXPECT_TRUE(desktop->build_window(dictation::overlay_window_options()));
    return desktop->window("overlay");
  }
};

// Without a window, only the read fails. The setters and the drag still answer null, and none of
// them builds the window.
TEST_F(WindowCommandTest, WithoutTheOverlayOnlyGetPositionFails) {
  EXPECT_EQ(call("overlay_get_position"), failed("overlay 창이 없습니다"));
  EXPECT_EQ(call("overlay_set_position", R"({"x":1,"y":2})"), ok("null"));
  EXPECT_EQ(call("overlay_set_visible", R"({"visible":true})"), ok("null"));
  EXPECT_EQ(call("overlay_drag_start"), ok("null"));
  EXPECT_EQ(desktop->window("overlay"), nullptr);
}

// Physical (-10, 301) at scale 1.5 gives -6.67 and 200.67, answered as [-6,200], so the fraction
// is cut toward zero, not floored. A failing scale or position read becomes the answer's error
// text.
TEST_F(WindowCommandTest, PositionIsReadInLogicalPixelsAndFailuresPassOn) {
  auto overlay = build_overlay();
  overlay->set_outer_position({-10, 301});
  overlay->set_scale(1.5);
  EXPECT_EQ(call("overlay_get_position"), ok("[-6,200]"));
  overlay->fail_with(FakeWindow::Op::ScaleFactor, Error("no scale"));
  EXPECT_EQ(call("overlay_get_position"), failed("no scale"));
  overlay->fail_with(FakeWindow::Op::OuterPosition, Error("no position"));
  EXPECT_EQ(call("overlay_get_position"), failed("no position"));
}

// The 1920x1080 monitor at 1.5 is 1280x720 logical and the 480x108 window is 320x72 logical, so x
// 5000 becomes 1280-320 = 960 and y -20 becomes 0.
TEST_F(WindowCommandTest, SetPositionClampsToTheMonitorAndIgnoresFailures) {
  auto overlay = build_overlay();
  desktop->set_monitors({platform::Monitor{{0, 0}, {1920, 1080}, 1.5}});
  overlay->set_outer_size({480, 108});
  EXPECT_EQ(call("overlay_set_position", R"({"x":5000,"y":-20})"), ok("null"));
  EXPECT_EQ(overlay->position_set(), (platform::LogicalPosition{960, 0}));

  // With the size unreadable the clamp falls back to 320x72, which gives the same limits, so y
  // 5000 becomes 720-72 = 648.
  overlay->fail_with(FakeWindow::Op::OuterSize, Error("no size"));
  EXPECT_EQ(call("overlay_set_position", R"({"x":5000,"y":5000})"), ok("null"));
  EXPECT_EQ(overlay->position_set(), (platform::LogicalPosition{960, 648}));

  // With no monitor list, x is left as asked but y -20 still rises to 0. None of these failures is
  // answered as an error.
  desktop->fail_monitors(Error("no monitors"));
  EXPECT_EQ(call("overlay_set_position", R"({"x":5000,"y":-20})"), ok("null"));
  EXPECT_EQ(overlay->position_set(), (platform::LogicalPosition{5000, 0}));

  overlay->fail_with(FakeWindow::Op::SetPosition, Error("no move"));
  EXPECT_EQ(call("overlay_set_position", R"({"x":1,"y":1})"), ok("null"));
}

// The page stores what overlay_get_position answers and hands it back to overlay_set_position
// when the next run's overlay loads, while the new window still sits on the primary monitor.
TEST_F(WindowCommandTest, APositionOnASecondMonitorSurvivesARestart) {
  const platform::Monitor primary{{0, 0}, {1920, 1080}, 1.0};
  const platform::Monitor right{{1920, 0}, {1280, 1024}, 1.0};
  std::string stored;
  // Each run uses a fresh desktop whose overlay reports the primary as its monitor. The clamp must
  // go by the monitor the requested point falls on; going by the primary, x 2500 would come back
  // as 1920-320 = 1600.
  for (int run = 0; run < 2; ++run) {
    desktop = FakeDesktop::create(runtime);
    desktop->set_monitors({primary, right});
    auto overlay = build_overlay();
    overlay->set_monitor(primary);
    overlay->set_outer_size({320, 72});
    const std::string dragged = run == 0 ? R"({"x":2500,"y":100})" : stored;
    EXPECT_EQ(call("overlay_set_position", dragged), ok("null"));
    EXPECT_EQ(overlay->position_set(), (platform::LogicalPosition{2500, 100})) << "run " << run;
    const auto answer = call("overlay_get_position");
    ASSERT_TRUE(answer && answer->ok);
    const Json position = Json::parse(answer->json);
    // get_position answers an [x, y] array but set_position takes an {x, y} object, so the stored
    // value is rebuilt in that shape for the next run.
    stored = Json{{"x", position[0]}, {"y", position[1]}}.dump();
  }
}

// A failing hide is still answered null and leaves the window shown, and passing nullopt clears
// the failure. A failing drag is passed back instead, and the call list shows that failed calls
// are still recorded.
TEST_F(WindowCommandTest, VisibilityAndDragReachTheWindow) {
  auto overlay = build_overlay();
  EXPECT_EQ(call("overlay_set_visible", R"({"visible":true})"), ok("null"));
  EXPECT_TRUE(overlay->visible());
  overlay->fail_with(FakeWindow::Op::Hide, Error("no hide"));
  EXPECT_EQ(call("overlay_set_visible", R"({"visible":false})"), ok("null"));
  overlay->fail_with(FakeWindow::Op::Hide, std::nullopt);
  EXPECT_EQ(call("overlay_set_visible", R"({"visible":false})"), ok("null"));
  EXPECT_FALSE(overlay->visible());

  EXPECT_EQ(call("overlay_drag_start"), ok("null"));
  overlay->fail_with(FakeWindow::Op::StartDragging, Error("the window is not shown"));
  EXPECT_EQ(call("overlay_drag_start"), failed("the window is not shown"));
  EXPECT_THAT(overlay->calls(), ElementsAre("show", "hide", "hide", "start_dragging", "start_dragging"));
}

// Both commands answer null before their posted jobs run, and wait_main_idle lets the jobs finish.
// The two open_settings calls show settings twice. Once the main loop stops, posting fails and
// that error is the answer.
TEST_F(WindowCommandTest, EnsureVisibleAndOpenSettingsPostTheirJobAndAnswerAtOnce) {
  EXPECT_EQ(call("overlay_ensure_visible"), ok("null"));
  EXPECT_EQ(call("open_settings"), ok("null"));
  EXPECT_EQ(call("open_settings"), ok("null"));
  desktop->wait_main_idle();
  ASSERT_NE(desktop->window("overlay"), nullptr);
  EXPECT_TRUE(desktop->window("overlay")->visible());
  EXPECT_EQ(settings_shown, 2);

  desktop->stop_main_loop();
  EXPECT_EQ(call("open_settings"), failed("the main loop is not running"));
  EXPECT_EQ(call("overlay_ensure_visible"), failed("the main loop is not running"));
}

// Both reads answer null until something is set. Reading takes the notice, so a second read is
// null again. The notice set with true is answered with the open_settings action.
TEST_F(WindowCommandTest, StateAndNoticeAreReadAndTheNoticeTakenOnce) {
  EXPECT_EQ(call("get_overlay_state"), ok("null"));
  EXPECT_EQ(call("get_overlay_notice"), ok("null"));

  dictation::set_overlay_state({"메모장", std::nullopt, 40});
  dictation::set_pending_overlay_notice({"로그인이 필요합니다", true});
  EXPECT_EQ(call("get_overlay_state"), ok(R"({"app_name":"메모장","app_icon":null,"opacity":40})"));
  EXPECT_EQ(call("get_overlay_notice"), ok(R"({"action":"open_settings","text":"로그인이 필요합니다"})"));
  EXPECT_EQ(call("get_overlay_notice"), ok("null"));
}

// update_restart is dispatched directly because the fake restart throws FakeRestart out of
// dispatch, so the responder is never called. By then restarting is already cached and has been
// sent as an update_state event.
TEST_F(WindowCommandTest, UpdateStateIsReadAndRestartPublishesRestartingFirst) {
  EXPECT_EQ(call("get_update_state"), ok("null"));
  services::publish_update_state(desktop, services::UpdateState::downloading(42));
  EXPECT_EQ(call("get_update_state"), ok(R"({"state":"downloading","percent":42})"));
  EXPECT_EQ(call("get_update_state"), ok(R"({"state":"downloading","percent":42})"));  // not cleared

  RecordingResponder rec;
  EXPECT_THROW(commands::dispatch_command(table, json_call("update_restart", "{}", desktop, rec)),
               FakeRestart);
  EXPECT_EQ(rec.count(), 0);  // never answered
  EXPECT_EQ(services::cached_update_state(), services::UpdateState::restarting());
  EXPECT_EQ(desktop->payloads("update_state").back(), R"({"state":"restarting"})");
}

// Only addresses under TEST_SITE_ROOT are opened, including ones with a query, a fragment or a
// non-ASCII path. Refused are a changed case, http, a longer host, a host without its slash, a
// user part before @, empty text and a leading space.
TEST_F(WindowCommandTest, OnlyAddressesOfTheSiteAreOpened) {
  const std::string root(TEST_SITE_ROOT);
  for (const std::string& url : {root, root + "pricing?plan=pro#top", root + "도움말"}) {
    EXPECT_EQ(call("open_external", Json{{"url", url}}.dump()), ok("null")) << url;
  }
  for (const std::string& url :
       {std::string("HTTPS://VEKORA.EXAMPLE/"), std::string("http://vekora.example/"),
        std::string("https://vekora.example.evil/"), std::string("https://vekora.example"),
        std::string("https://vekora.example@evil.example/"), std::string(""), std::string(" ") + root}) {
    EXPECT_EQ(call("open_external", Json{{"url", url}}.dump()), failed("허용되지 않은 주소입니다")) << url;
  }
  EXPECT_THAT(desktop->opened_urls(), ElementsAre(root, root + "pricing?plan=pro#top", root + "도움말"));

  // A failure to open is answered with the Korean prefix, then the error and its cause joined by
  // ": ".
  desktop->fail_open_url(Error("cannot open `x`", Error("no handler")));
  EXPECT_EQ(call("open_external", Json{{"url", root}}.dump()),
            failed("브라우저 실행 실패: cannot open `x`: no handler"));
}

}  // namespace
}  // namespace vekora::test
