// The overlay's update card and its window in the real program on the test desktop: a release
// found on a loopback release server (the test CA through SSL_CERT_FILE), the card read and
// pressed through the accessibility tree, and the window's size felt by a click beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_store.hpp"
#include "core/json.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_speech_server.hpp"
#include "support/minisign_keys.hpp"
#include "support/program_under_test.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/test_ca.hpp"
#include "support/tray_dbus.hpp"

// Last: Xlib's macros (None, Status) would hide names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vekora {
namespace {

using namespace std::chrono_literals;
namespace fake = test::fake_stt;
namespace fs = std::filesystem;

constexpr const char* kHotkey = "ctrl+shift+space";
constexpr const char* kInstallFailed = "업데이트를 설치하지 못했어요. 잠시 후 다시 시도해 주세요.";

std::string python(const std::string& script, const std::string& arguments) {
  return test::command_output(std::string(SYSTEM_PYTHON3) + " " + E2E_DIR + "/" + script + " " + arguments);
}

// The texts of the overlay's page once one of them contains wanted (or what there is after limit).
std::string overlay_text(pid_t pid, const std::string& wanted, std::chrono::seconds limit = 20s) {
  return python("window_text.py", std::to_string(pid) + " overlay --contains '" + wanted + "' --timeout " +
                                      std::to_string(limit.count()));
}

// Presses the first button of the overlay's page whose name contains name.
bool press(pid_t pid, const std::string& name) {
  return std::system((std::string(SYSTEM_PYTHON3) + " " + E2E_DIR + "/press_button.py " + std::to_string(pid) +
                      " overlay '" + name + "' --timeout 20")
                         .c_str()) == 0;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

Rect geometry(unsigned long xid) {
  Display* d = XOpenDisplay(nullptr);
  Rect r;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, xid, &a)) {
    Window child;
    XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
    r.width = a.width;
    r.height = a.height;
  }
  XCloseDisplay(d);
  return r;
}

// An ordinary window of another program, over the whole screen and so under the overlay, that
// notes the clicks it gets.
class WindowBelow {
 public:
  WindowBelow() : display_(XOpenDisplay(nullptr)) {
    const int screen = DefaultScreen(display_);
    const int width = DisplayWidth(display_, screen), height = DisplayHeight(display_, screen);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0,
                                  WhitePixel(display_, screen));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display_, window_, &hints);
    XSelectInput(display_, window_, ButtonPressMask | ExposureMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~WindowBelow() { XCloseDisplay(display_); }

  unsigned long xid() const { return window_; }

  bool clicked_within(std::chrono::milliseconds limit) {
    return test::eventually(
        [&] {
          XEvent event;
          while (XCheckWindowEvent(display_, window_, ButtonPressMask | ExposureMask, &event)) {
            if (event.type == ButtonPress) return true;
          }
          return false;
        },
        limit);
  }

 private:
  Display* display_;
  Window window_;
};

class OverlayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config = default_config();
    config.server_url = speech.server_url();
    config.auth_token = "e2e-token";
    ASSERT_TRUE(write_config(config));
    // A newer release signed with a key of the test's own: the program's key refuses it. The
    // program runs from a copy, so nothing could ever replace the built one.
    program_file = home.root() / "vekora";
    fs::copy_file(VEKORA_BINARY, program_file);
    const auto key = test::make_minisign_key(home.root() / "keys", "stranger");
    const auto artifact = home.root() / "vekora-99.0.0";
    test::write_file(artifact, "not the program");
    const Json manifest = {
        {"version", "99.0.0"},
        {"notes", "- 더 빨라졌어요"},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", releases.url() + "/vekora"},
            {"signature", test::base64(test::minisign_sign(key, artifact))}}}}}};
    releases.on("/latest.json", test::FakeResponse::json(200, manifest.dump()));
    releases.on("/vekora", test::FakeResponse::text(200, "not the program", "application/octet-stream"));
  }

  // Starts the program and waits until it has found the release.
  void start() {
    program.emplace(program_file.string());
    ASSERT_TRUE(test::TrayOnBus::find(program->pid(), "main", 20s)) << "the program did not come up";
    ASSERT_TRUE(test::eventually([&] { return log().find("업데이트 발견: v99.0.0") != std::string::npos; }, 30s))
        << log();
  }

  // Starts a dictation and waits for the overlay; its window id.
  unsigned long dictate() {
    test::send_keys(kHotkey);
    std::vector<unsigned long> overlays;
    const bool shown = test::eventually(
        [&] {
          overlays = test::windows_named(program->pid(), "overlay");
          return overlays.size() == 1 && test::is_viewable(overlays[0]);
        },
        30s);
    return shown ? overlays[0] : 0;
  }

  std::string log() { return home.app_log(); }

  test::TempHome home;
  test::FakeSpeechServer speech;
  test::FakeHttpServer releases{{.tls = true}};
  test::ScopedVariable trust{"SSL_CERT_FILE", test::test_certificates().ca_cert.string()};
  test::ScopedVariable endpoint{"VEKORA_UPDATE_ENDPOINT", releases.url() + "/latest.json"};
  test::ScopedVariable first_check{"VEKORA_UPDATE_FIRST_DELAY_SECS", "0"};
  // GTK joins the accessibility bus only without this.
  test::ScopedVariable bridge{"NO_AT_BRIDGE", std::nullopt};
  fs::path program_file;
  std::optional<test::ProgramUnderTest> program;
};

TEST_F(OverlayEndToEnd, AnUpdateWhoseSignatureDoesNotVerifyIsShownAsNotInstalled) {
  speech.set_default_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  const std::string before = test::read_file(program_file);
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NE(dictate(), 0u) << log();

  ASSERT_TRUE(press(program->pid(), "새 버전")) << overlay_text(program->pid(), "", 1s);
  ASSERT_TRUE(press(program->pid(), "지금 설치하고 다시 시작")) << overlay_text(program->pid(), "", 1s);
  ASSERT_TRUE(test::eventually([&] { return log().find("업데이트 설치 실패: ") != std::string::npos; }, 30s))
      << log();
  std::string text = overlay_text(program->pid(), kInstallFailed);
  EXPECT_NE(text.find(kInstallFailed), std::string::npos) << text;

  // Longer than a pretend download takes to offer the restart (15 steps of 220 ms).
  std::this_thread::sleep_for(4s);
  text = overlay_text(program->pid(), "지금 설치하고 다시 시작", 5s);
  EXPECT_EQ(text.find("지금 다시 시작"), std::string::npos) << text;
  EXPECT_NE(text.find("지금 설치하고 다시 시작"), std::string::npos) << text;
  EXPECT_EQ(test::read_file(program_file), before);
}

TEST_F(OverlayEndToEnd, AfterACardGaveWayToANoticeAClickBelowTheCapsuleReachesTheWindowUnderneath) {
  std::atomic<bool> card_seen = false;
  // The first dictation ends with a notice (a suspended account); the second runs on.
  speech.add_script({fake::wait_until([&](const test::ConnectionRecord&) { return card_seen.load(); }),
                     fake::close(4004, "blocked")});
  speech.set_default_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  ASSERT_NO_FATAL_FAILURE(start());
  unsigned long overlay = dictate();
  ASSERT_NE(overlay, 0u) << log();

  ASSERT_TRUE(press(program->pid(), "새 버전")) << overlay_text(program->pid(), "", 1s);
  ASSERT_TRUE(test::eventually([&] { return geometry(overlay).height > 200; })) << geometry(overlay).height;
  card_seen = true;
  ASSERT_TRUE(test::eventually([&] { return log().find("알림 표시: 이용이 정지된 계정이에요") != std::string::npos; }))
      << log();
  // The notice's bubble goes by itself and takes the overlay with it.
  ASSERT_TRUE(test::eventually([&] { return !test::is_viewable(overlay); }, 15s));

  WindowBelow below;
  std::this_thread::sleep_for(600ms);  // past the hotkey's debounce
  overlay = dictate();
  ASSERT_NE(overlay, 0u) << log();
  std::this_thread::sleep_for(1s);  // the page settles on the capsule
  const Rect capsule = geometry(overlay);
  ASSERT_GT(capsule.width, 0);
  test::command_output("xdotool mousemove " + std::to_string(capsule.x + capsule.width / 2) + " " +
                       std::to_string(capsule.y + 150) + " click 1");
  EXPECT_TRUE(below.clicked_within(3s)) << "the overlay is " << capsule.width << "x" << capsule.height;
}

}  // namespace
}  // namespace vekora
