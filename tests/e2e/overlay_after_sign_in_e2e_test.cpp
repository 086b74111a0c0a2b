// A new user's way to the first dictation in the real program on the test desktop: started
// signed out, signed in through the settings window while it runs (Google and the maker's
// server on loopback, the browser a script the desktop starts), and the overlay ready for the
// first hotkey press, hidden, before any press.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.hpp"
#include "support/fake_http_server.hpp"
#include "support/google_stand_in.hpp"
#include "support/program_under_test.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/tray_dbus.hpp"

namespace vekora {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSessionToken = "session-after-sign-in";

class OverlayAfterSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    maker.on("/auth/google",
             test::FakeResponse::json(200, std::string(R"({"session_token":")") + kSessionToken + "\"}"));
    maker.on("/me", test::FakeResponse::json(200, R"({"sub":"new-user","email":"new.user@example.com"})"));
    maker.on("/posts", test::FakeResponse::json(200, R"({"posts":[]})"));
    // Signed out, as after the first start or a sign-out: no window comes up by itself.
    Config config = default_config();
    config.server_url = maker.url();
    ASSERT_TRUE(write_config(config));
  }

  bool page_asked_for_notices() const {
    for (const auto& request : maker.requests()) {
      if (request.path() == "/posts") return true;
    }
    return false;
  }

  test::TempHome home;
  test::GoogleStandIn google{home};
  test::FakeHttpServer maker;
  // GTK joins the accessibility bus only without this.
  test::ScopedVariable bridge{"NO_AT_BRIDGE", std::nullopt};
};

TEST_F(OverlayAfterSignIn, ASignInInTheRunningProgramPreparesTheOverlayBeforeAnyDictation) {
  const auto started = std::chrono::steady_clock::now();
  test::ProgramUnderTest program(SIGN_IN_PROGRAM);
  ASSERT_TRUE(test::TrayOnBus::find(program.pid(), "main", 20s)) << "the program did not come up";
  // A second launch opens the running copy's settings window.
  EXPECT_EQ(test::ProgramUnderTest(SIGN_IN_PROGRAM).wait_exit(15s), 0);
  ASSERT_TRUE(test::eventually(
      [&] { return !test::windows_named(program.pid(), test::SETTINGS_TITLE).empty(); }, 20s));
  // Signed out, the start prepared nothing, also once its delay is over.
  std::this_thread::sleep_until(started + 3s);
  EXPECT_TRUE(test::windows_named(program.pid(), "overlay").empty());

  ASSERT_TRUE(test::press_google_sign_in(program.pid())) << home.app_log();

  ASSERT_TRUE(test::eventually(token_stored, 30s)) << home.app_log();
  EXPECT_EQ(load_config_or_default().auth_token, kSessionToken);

  std::vector<unsigned long> overlays;
  ASSERT_TRUE(test::eventually(
      [&] {
        overlays = test::windows_named(program.pid(), "overlay");
        return !overlays.empty();
      },
      20s))
      << "no overlay after the sign-in\n"
      << home.app_log();
  EXPECT_EQ(overlays.size(), 1u);
  EXPECT_FALSE(test::is_viewable(overlays.front()));
  // Its page has loaded: the notices it asks for at once reached the maker's server. The
  // program's own look for notices comes 75 s after the start and would log its result.
  EXPECT_TRUE(test::eventually([&] { return page_asked_for_notices(); }, 20s)) << home.app_log();
  EXPECT_EQ(home.app_log().find("공지 확인"), std::string::npos) << home.app_log();
  EXPECT_FALSE(test::is_viewable(overlays.front()));
}

}  // namespace
}  // namespace vekora
