// The settings window, tray menu, close and second-launch handlers against the fake desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/windows.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"
#include "support/log_messages.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

using namespace std::chrono_literals;
using test::FakeWindow;
using test::log_messages;
using ::testing::ElementsAre;

class ShellWindowsTest : public ::testing::Test {
 protected:
  test::TempHome home;
  rt::Runtime runtime{2};
  // Unlike SetupTest, the desktop keeps its default main-thread mode, so tests wait with
  // wait_main_idle or poll for work that was posted.
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
};

TEST_F(ShellWindowsTest, TheSettingsWindowIsCreatedOnceThenBroughtToTheFront) {
  show_settings_window(desktop);
  ASSERT_EQ(desktop->built_windows().size(), 1u);
  const auto options = desktop->built_windows()[0];
  EXPECT_EQ(options.label, "main");
  EXPECT_EQ(options.url, "index.html");
  EXPECT_EQ(options.title, "베코라 설정");
  EXPECT_EQ(options.inner_size, (platform::LogicalSize{560, 800}));
  EXPECT_FALSE(options.resizable);
  EXPECT_TRUE(options.visible && options.focused && options.focusable && options.decorations &&
              options.within_work_area);
  EXPECT_FALSE(options.skip_taskbar || options.always_on_top || options.transparent);

  // A second call must not build another window: it raises the existing one with unminimize, show
  // and set_focus, in that order.
  show_settings_window(desktop);
  EXPECT_EQ(desktop->build_attempts(), 1u);
  EXPECT_THAT(desktop->window("main")->calls(), ElementsAre("unminimize", "show", "set_focus"));
  // One log line per call: creation first, then bringing the window forward.
  EXPECT_THAT(log_messages(home), ElementsAre("설정 창: 새로 생성", "설정 창: 기존 창 앞으로"));
}

TEST_F(ShellWindowsTest, EachFrontStepIsTriedWhenAnotherFails) {
  show_settings_window(desktop);
  auto window = desktop->window("main");
  window->fail_with(FakeWindow::Op::Unminimize, Error("unminimize refused"));
  window->fail_with(FakeWindow::Op::Show, Error("show refused"));
  // Unminimize and show both fail, yet every step, including set_focus, is still tried.
  show_settings_window(desktop);
  EXPECT_THAT(window->calls(), ElementsAre("unminimize", "show", "set_focus"));
}

TEST_F(ShellWindowsTest, AFailedCreationIsOnlyLoggedAsTheAttempt) {
  desktop->fail_build_window(Error("no display"));
  show_settings_window(desktop);
  EXPECT_EQ(desktop->build_attempts(), 1u);
  // The failed build is counted as an attempt and logs only the creation line.
  EXPECT_THAT(log_messages(home), ElementsAre("설정 창: 새로 생성"));
}

TEST_F(ShellWindowsTest, TraySettingsOpensTheWindowLaterFromTheMainThread) {
  desktop->run_on_main([this] { on_tray_menu_event(desktop, "settings"); });
  desktop->wait_main_idle();
  EXPECT_EQ(desktop->build_attempts(), 0u);  // not from inside the tray handler
  EXPECT_THAT(log_messages(home), ElementsAre("트레이: 설정 열기 요청"));
  const auto start = std::chrono::steady_clock::now();
  // Polls every 5 ms for up to 5 s; the window must appear no sooner than 100 ms after the
  // request.
  while (desktop->built_windows().empty() && std::chrono::steady_clock::now() - start < 5s)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  ASSERT_EQ(desktop->built_windows().size(), 1u);
  EXPECT_THAT(log_messages(home), ElementsAre("트레이: 설정 열기 요청", "설정 창: 새로 생성"));
}

TEST_F(ShellWindowsTest, TrayQuitEndsTheLoopWithZeroAndOtherIdsDoNothing) {
  // Menu ids are matched exactly: a different case, a trailing space or an empty id leaves
  // exit_code empty.
  on_tray_menu_event(desktop, "Settings");
  on_tray_menu_event(desktop, "quit ");
  on_tray_menu_event(desktop, "");
  EXPECT_FALSE(desktop->exit_code());
  on_tray_menu_event(desktop, "quit");
  EXPECT_EQ(desktop->exit_code(), 0);
  // The wait makes sure none of the ignored ids queued a window build for later.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(desktop->build_attempts(), 0u);
  EXPECT_TRUE(log_messages(home).empty());
}

TEST_F(ShellWindowsTest, ACloseRequestHidesAnyWindowAndKeepsIt) {
  // Whatever the label, a close request sets prevent_close and hides the window, with hide as the
  // only call.
  for (const char* label : {"main", "overlay", "other"}) {
    FakeWindow window({label});
    platform::WindowEvent close{platform::WindowEvent::Kind::CloseRequested};
    on_window_event(window, close);
    EXPECT_TRUE(close.prevent_close) << label;
    EXPECT_THAT(window.calls(), ElementsAre("hide")) << label;
  }
  FakeWindow stubborn({"main"});
  stubborn.fail_with(FakeWindow::Op::Hide, Error("hide refused"));
  platform::WindowEvent close{platform::WindowEvent::Kind::CloseRequested};
  on_window_event(stubborn, close);
  EXPECT_TRUE(close.prevent_close);  // never closed, even when hiding fails
  // Any other event kind must neither set prevent_close nor call the window.
  for (auto kind : {platform::WindowEvent::Kind::Moved, platform::WindowEvent::Kind::Resized,
                    platform::WindowEvent::Kind::Focused, platform::WindowEvent::Kind::Unfocused}) {
    FakeWindow window({"main"});
    platform::WindowEvent event{kind};
    on_window_event(window, event);
    EXPECT_FALSE(event.prevent_close);
    EXPECT_TRUE(window.calls().empty());
  }
}

TEST_F(ShellWindowsTest, ASecondLaunchLogsAndOpensTheSettingsWindow) {
  // The arguments and working directory do not change the outcome: the request is logged and the
  // settings window is built.
  on_second_instance(desktop, {"/usr/bin/vekora", "--anything", "index.html"}, "/tmp");
  desktop->wait_main_idle();
  ASSERT_EQ(desktop->built_windows().size(), 1u);
  EXPECT_EQ(desktop->built_windows()[0].label, "main");
  EXPECT_THAT(log_messages(home),
              ElementsAre("단일 실행: 두 번째 실행 감지 — 설정창 열기", "설정 창: 새로 생성"));
}

TEST_F(ShellWindowsTest, TwoQuickOpeningsCreateTheWindowOnceThenRaiseIt) {
  // Two openings queued back to back: the first builds the window and the second only raises it,
  // so there is a single build attempt.
  on_second_instance(desktop, {}, "");
  EXPECT_TRUE(post_show_settings_window(desktop));
  desktop->wait_main_idle();
  EXPECT_EQ(desktop->build_attempts(), 1u);
  EXPECT_THAT(desktop->window("main")->calls(), ElementsAre("unminimize", "show", "set_focus"));
}

TEST_F(ShellWindowsTest, OpeningsAfterTheLoopEndedAreDropped) {
  // Once the loop has stopped, posting reports false and builds nothing, while on_second_instance
  // still logs its line.
  desktop->stop_main_loop();
  EXPECT_FALSE(post_show_settings_window(desktop));
  on_second_instance(desktop, {}, "");  // logs, then the post fails quietly
  EXPECT_EQ(desktop->build_attempts(), 0u);
  EXPECT_THAT(log_messages(home), ElementsAre("단일 실행: 두 번째 실행 감지 — 설정창 열기"));
}

TEST_F(ShellWindowsTest, RegisterHotkeyPutsTheHandlerInPlaceOrExplainsTheRefusal) {
  EXPECT_TRUE(register_hotkey(desktop, "CmdOrCtrl+Shift+Space"));
  EXPECT_THAT(desktop->fake_shortcuts().registered(), ElementsAre("CmdOrCtrl+Shift+Space"));
  // Triggering the registered combination reaches the handler that register_hotkey put in place.
  EXPECT_TRUE(desktop->fake_shortcuts().trigger("CmdOrCtrl+Shift+Space", platform::ShortcutState::Released));

  desktop->fake_shortcuts().refuse(Error("another program holds the combination"));
  auto refused = register_hotkey(desktop, "Ctrl+Alt+K");
  ASSERT_FALSE(refused);
  // The refusal is wrapped: message() gives only the outer text, while full_text() appends the
  // cause after ": ".
  EXPECT_EQ(refused.error().message(), "failed to register global shortcut");
  EXPECT_EQ(refused.error().full_text(),
            "failed to register global shortcut: another program holds the "
            "combination");
}

}  // namespace
}  // namespace vekora
