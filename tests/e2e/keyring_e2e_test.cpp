// The real program on a session bus whose keyring holds the session key but hangs (its daemon
// stopped): while the settings page waits for its configuration, the tray menu and the hotkey
// still answer, and once the keyring goes on the page gets the stored token.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/config_store.hpp"
#include "integration/keyring/keyring_session.hpp"
#include "support/fake_http_server.hpp"
#include "support/program_under_test.hpp"
#include "support/temp_home.hpp"
#include "support/tray_dbus.hpp"

namespace vekora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHotkey = "ctrl+shift+space";

// Before anything uses the session bus: the program and this test share the keyring's bus.
const test::ProgramKeyring& keyring = test::program_keyring(test::KeyringSession::Keyring::Unlocked);

bool logged(const test::TempHome& home, const std::string& line) {
  return test::eventually([&] { return home.app_log().find("] " + line + "\n") != std::string::npos; }, 20s);
}

TEST(AKeyringThatHangs, HoldsUpNeitherTheTrayNorTheHotkeyAndThePageGetsTheTokenOnceItAnswers) {
  test::TempHome home;
  test::FakeHttpServer server;
  server.on("/me", test::FakeResponse::json(200, R"({"email":"user@example.com"})"));
  server.on("/posts", test::FakeResponse::json(200, "[]"));
  Config config = default_config();
  config.server_url = server.url();
  config.auth_token = "session-token-1";
  ASSERT_TRUE(write_config(config));  // its key in the keyring

  test::ProgramUnderTest program(VEKORA_BINARY);
  auto tray = test::TrayOnBus::find(program.pid(), "main", 30s);
  ASSERT_TRUE(tray) << tray.error().full_text();

  keyring->hold();
  ASSERT_TRUE(tray->click_label("설정"));
  ASSERT_TRUE(logged(home, "키링 대기: get_config")) << home.app_log();

  // The keyring still hangs: the tray menu opens, and a hotkey press starts a dictation that
  // waits for the key while the next press calls it off.
  auto menu = tray->menu();
  ASSERT_TRUE(menu) << menu.error().full_text();
  EXPECT_EQ(menu->size(), 2u);
  test::send_keys(kHotkey);
  ASSERT_TRUE(logged(home, "키링 대기: 받아쓰기 시작")) << home.app_log();
  std::this_thread::sleep_for(600ms);  // past the presses' debounce
  test::send_keys(kHotkey);
  ASSERT_TRUE(logged(home, "받아쓰기 시작 취소(키링 대기 중)")) << home.app_log();
  for (const auto& request : server.requests())
    EXPECT_NE(request.path(), "/me") << "the page had the token already";

  keyring->let_go();
  // The page had its configuration, the token with it, and checks the account with the server.
  ASSERT_TRUE(test::eventually(
      [&] {
        for (const auto& request : server.requests()) {
          if (request.path() == "/me" && request.header("Authorization") == "Bearer session-token-1")
            return true;
        }
        return false;
      },
      20s))
      << home.app_log();
  EXPECT_EQ(home.app_log().find("] 받아쓰기 시작\n"), std::string::npos) << "the called-off start went on";
}

}  // namespace
}  // namespace vekora
