// The setup step against the fake desktop, with the real configuration store in a temporary home.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/setup.hpp"
#include "app/windows.hpp"
#include "config/config.hpp"
#include "config/config_store.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_http_server.hpp"
#include "support/log_messages.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"

namespace vekora {
namespace {

using test::log_messages;
using ::testing::ElementsAre;

// Each test gets a temporary home holding the configuration, a two-thread runtime, and a
// FakeDesktop that runs main-thread work inline.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    // Clears the stored hotkey before each test, so checks such as the empty value expected after
    // a failed tray cannot see a value left by an earlier test.
    set_registered_hotkey("");
    platform::RgbaImage icon;
    icon.width = icon.height = 1;
    // A single RGBA pixel with distinct bytes, so the tray test can check that exactly these
    // pixels reach the tray.
    icon.pixels = {1, 2, 3, 4};
    desktop->set_icon(icon);
  }

  void write_config_with_hotkey(const std::string& hotkey) {
    Config config = default_config();
    config.hotkey = hotkey;
    // A failed ASSERT inside a void helper only returns from the helper; the calling test goes on
    // running.
    ASSERT_TRUE(write_config(config));
  }

  // Members are built in declaration order and destroyed in reverse. The home therefore exists
  // before the desktop, which uses runtime, is created, and outlives it.
  test::TempHome home;
  rt::Runtime runtime{2};
  std::shared_ptr<test::FakeDesktop> desktop =
      test::FakeDesktop::create(runtime, test::FakeDesktop::MainThread::Inline);
};

TEST_F(SetupTest, FirstStartPutsUpTheTrayTheDefaultHotkeyAndTheSettingsWindow) {
  ASSERT_TRUE(setup_app(desktop));
  const auto trays = desktop->trays();
  ASSERT_EQ(trays.size(), 1u);
  const auto& tray = trays[0];
  EXPECT_EQ(tray.id, "main");
  EXPECT_EQ(tray.tooltip, "베코라");
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].id, "settings");
  EXPECT_EQ(tray.menu[0].label, "설정");
  EXPECT_EQ(tray.menu[1].id, "quit");
  EXPECT_EQ(tray.menu[1].label, "종료");
  ASSERT_TRUE(tray.icon);
  EXPECT_EQ(tray.icon->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // The default hotkey must be both recorded and actually registered with the fake shortcuts, as
  // the only registration.
  EXPECT_EQ(registered_hotkey(), DEFAULT_HOTKEY);
  EXPECT_THAT(desktop->fake_shortcuts().registered(), ElementsAre(std::string(DEFAULT_HOTKEY)));

  const auto windows = desktop->built_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].label, "main");
  EXPECT_EQ(windows[0].title, "베코라 설정");
  EXPECT_EQ(windows[0].inner_size, (platform::LogicalSize{560, 800}));
  EXPECT_FALSE(windows[0].resizable);
  EXPECT_TRUE(log_messages(home).empty());  // the first-run window writes no log line

  // Calling the tray's own menu handler with "quit" must end the loop with exit code 0.
  tray.on_menu_event("quit");
  EXPECT_EQ(desktop->exit_code(), 0);
}

TEST_F(SetupTest, AnExistingConfigurationMeansNoWindowAndItsHotkey) {
  write_config_with_hotkey("Ctrl+Alt+K");
  ASSERT_TRUE(setup_app(desktop));
  EXPECT_EQ(registered_hotkey(), "Ctrl+Alt+K");
  EXPECT_THAT(desktop->fake_shortcuts().registered(), ElementsAre("Ctrl+Alt+K"));
  // With a configuration already on disk, no settings window is even attempted.
  EXPECT_EQ(desktop->build_attempts(), 0u);
}

TEST_F(SetupTest, AnEarlierProductsFileOrABrokenFileAlsoCountsAsExisting) {
  const auto paths = config_paths();
  ASSERT_EQ(paths.size(), 3u);
  // Tries index 2 and then index 0 of the three paths. Each case gets a fresh home and desktop, so
  // a file from one case cannot make the next one pass.
  for (std::size_t i : {std::size_t{2}, std::size_t{0}}) {
    test::TempHome fresh;
    auto desktop = test::FakeDesktop::create(runtime, test::FakeDesktop::MainThread::Inline);
    // config_paths is read again after fresh is created, so the path lies inside that home rather
    // than the fixture's.
    const auto path = config_paths()[i];
    std::filesystem::create_directories(path.parent_path());
    test::write_file(path, "{ not json");
    ASSERT_TRUE(setup_app(desktop));
    EXPECT_EQ(desktop->build_attempts(), 0u) << path;
    EXPECT_EQ(registered_hotkey(), DEFAULT_HOTKEY) << path;  // the defaults apply
  }
}

TEST_F(SetupTest, ARefusedHotkeyIsLoggedWithItsCauseAndSetupGoesOn) {
  // An empty hotkey, a malformed one and a normal one all get the same refusal. registered_hotkey
  // still reports the configured text, one log line carries the refusal's cause, and the tray is
  // still built.
  for (const std::string hotkey : {"", "Ctrl+Nonsense+", "Ctrl+Shift+Space"}) {
    test::TempHome fresh;
    auto desktop = test::FakeDesktop::create(runtime, test::FakeDesktop::MainThread::Inline);
    Config config = default_config();
    config.hotkey = hotkey;
    ASSERT_TRUE(write_config(config));
    desktop->fake_shortcuts().refuse(Error("the combination is taken"));
    ASSERT_TRUE(setup_app(desktop));
    EXPECT_EQ(registered_hotkey(), hotkey);
    EXPECT_THAT(log_messages(fresh), ElementsAre("핫키 등록 실패: failed to register global "
                                                 "shortcut: the combination is taken"));
    EXPECT_EQ(desktop->trays().size(), 1u);
  }
}

// The overlay's web page loads in the background, after the tray, so that the first dictation
// shows it at once; only where a dictation would show it.
TEST_F(SetupTest, AProgramThatCanDictatePreparesItsOverlayHiddenAfterTheTray) {
  struct Case {
    const char* what;
    std::string token;
    bool show_indicator;
    bool prepared;
  };
  // Only a stored token together with show_indicator on leads to the overlay being prepared.
  const Case cases[] = {
      {"a stored token", "token", true, true},
      {"no token", "", true, false},
      {"no indicator", "token", false, false},
  };
  for (const auto& c : cases) {
    test::TempHome fresh;
    auto desktop = test::FakeDesktop::create(runtime, test::FakeDesktop::MainThread::Inline);
    Config config = default_config();
    config.auth_token = c.token;
    config.show_indicator = c.show_indicator;
    ASSERT_TRUE(write_config(config));
    // The third argument is the delay before the overlay is prepared, 200 ms here.
    ASSERT_TRUE(setup_app(desktop, {}, std::chrono::milliseconds(200)));
    EXPECT_EQ(desktop->trays().size(), 1u);
    EXPECT_EQ(desktop->build_attempts(), 0u) << c.what << ": not before the delay";
    if (c.prepared) {
      // Polls up to 500 times 10 ms, 5 s in all, because the overlay is built later on another
      // thread.
      for (int i = 0; i < 500 && !desktop->window("overlay"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_NE(desktop->window("overlay"), nullptr) << c.what;
      EXPECT_FALSE(desktop->window("overlay")->visible());
    } else {
      // 600 ms is three times the 200 ms delay, long enough for a window that was going to be
      // built to have appeared.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      EXPECT_EQ(desktop->build_attempts(), 0u) << c.what;
    }
  }
}

TEST_F(SetupTest, ATrayThatCanNotBeBuiltFailsTheSetupBeforeAnythingElse) {
  // The tray failure must stop setup before any shortcut attempt or window build, and its error
  // message must come through unchanged.
  desktop->fail_tray(Error("no tray host"));
  auto setup = setup_app(desktop);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().message(), "no tray host");
  EXPECT_TRUE(desktop->fake_shortcuts().attempts().empty());
  EXPECT_EQ(desktop->build_attempts(), 0u);
  // Stays empty because the fixture cleared it and setup never reached the hotkey.
  EXPECT_EQ(registered_hotkey(), "");
}

TEST_F(SetupTest, BothBackgroundLoopsStartWithTheGivenWaits) {
  test::FakeHttpServer server({.tls = true});
  server.on("/posts", test::FakeResponse::json(200, R"({"posts":[]})"));
  server.on("/latest.json", test::FakeResponse::text(204, ""));
  // The fake server speaks TLS, so the test CA is made trusted through SSL_CERT_FILE for the
  // client's HTTPS requests.
  const test::ScopedVariable trust("SSL_CERT_FILE", test::test_certificates().ca_cert.string());
  const test::ScopedVariable endpoint("VEKORA_UPDATE_ENDPOINT", server.url() + "/latest.json");
  // Given no value, so that only the first delay passed to setup_app governs the update check.
  const test::ScopedVariable first_delay("VEKORA_UPDATE_FIRST_DELAY_SECS", std::nullopt);
  Config config = default_config();
  config.server_url = server.url();
  ASSERT_TRUE(write_config(config));

  using std::chrono::milliseconds;
  // Zero first delays make each loop fire at once, and one-hour intervals keep either from firing
  // a second time during the test.
  ASSERT_TRUE(setup_app(desktop, {.notice_first_delay = milliseconds(0),
                                  .notice_interval = std::chrono::hours(1),
                                  .update_first_delay = milliseconds(0),
                                  .update_interval = std::chrono::hours(1)}));
  ASSERT_TRUE(server.wait_for_requests(2));
  std::vector<std::string> paths;
  for (const auto& r : server.requests()) paths.push_back(r.path());
  // The two loops run independently, so only the set of paths is checked, not their order.
  EXPECT_THAT(paths, ::testing::UnorderedElementsAre("/posts", "/latest.json"));
}

}  // namespace
}  // namespace vekora
