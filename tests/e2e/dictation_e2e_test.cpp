// One dictation through the real program on the test desktop: the hotkey pressed through
// XTest, Korean speech played into the sound server's default source, the fake speech server
// on loopback, and the recognised text typed into a focused GTK window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "config/config_store.hpp"
#include "support/fake_speech_server.hpp"
#include "support/program_under_test.hpp"
#include "support/temp_home.hpp"
#include "support/text_sink_client.hpp"
#include "support/tray_dbus.hpp"

// Last: Xlib's macros (None, Status) would hide names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vekora {
namespace {

using namespace std::chrono_literals;
namespace fake = test::fake_stt;

constexpr const char* kHotkey = "ctrl+shift+space";

class DictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config = default_config();
    config.server_url = server.server_url();
    config.auth_token = "e2e-token";
    ASSERT_TRUE(write_config(config));
    speech = home.root() / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -v ko -w " + speech.string() + " '안녕하세요. 반갑습니다.'").c_str()), 0);
  }

  std::string log() { return home.app_log(); }

  test::TempHome home;
  test::FakeSpeechServer server;
  std::filesystem::path speech;
};

TEST_F(DictationEndToEnd, TheHotkeyStartsADictationWhoseTextIsTypedAndTheNextPressStopsIt) {
  server.add_script({fake::wait_for_audio_bytes(16000), fake::send_tokens({{"안녕하세요", true, 0, 800}}),
                     fake::wait_for_end_of_audio(), fake::send_finished()});
  test::TextSink sink(TEXT_SINK_PATH);
  test::ProgramUnderTest program(VEKORA_BINARY);
  ASSERT_TRUE(test::TrayOnBus::find(program.pid(), "main", 20s)) << "the program did not come up";

  test::send_keys(kHotkey);
  ASSERT_TRUE(server.wait_for_connections(1)) << log();
  EXPECT_EQ(server.connection(0).target, "/stt?token=e2e-token");
  // The speech goes into the default sink, whose monitor is the default source.
  std::thread player([this] { std::system(("paplay " + speech.string()).c_str()); });
  const bool heard = server.wait_for(0, [](const test::ConnectionRecord& r) { return r.binary_bytes() >= 16000; }, 20s);
  player.join();
  ASSERT_TRUE(heard) << log();

  // The overlay is up, and the focus stayed where the text goes.
  std::vector<unsigned long> overlays;
  ASSERT_TRUE(test::eventually([&] {
    overlays = test::windows_named(program.pid(), "overlay");
    return overlays.size() == 1 && test::is_viewable(overlays[0]);
  }));
  EXPECT_EQ(test::active_window(), sink.xid());
  EXPECT_EQ(sink.wait_for("안녕하세요"), "안녕하세요");

  std::this_thread::sleep_for(600ms);  // past the hotkey's debounce
  test::send_keys(kHotkey);
  ASSERT_TRUE(server.wait_for(0, [](const test::ConnectionRecord& r) { return r.count_end_of_audio() == 1; }));
  EXPECT_TRUE(test::eventually([&] { return !test::is_viewable(overlays[0]); })) << "the overlay did not hide";
  const std::string text = log();
  for (const char* line : {"받아쓰기 시작", "마이크 버퍼: ", "받아쓰기 종료(수동 토글)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Another program holding the hotkey's combination on the root window, as a key grab with
// every lock variant.
class KeyGrabber {
 public:
  KeyGrabber() : display_(XOpenDisplay(nullptr)) {
    const KeyCode space = XKeysymToKeycode(display_, XK_space);
    for (unsigned locks : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)}) {
      XGrabKey(display_, space, ControlMask | ShiftMask | locks, DefaultRootWindow(display_), False, GrabModeAsync,
               GrabModeAsync);
    }
    XSync(display_, False);
  }
  ~KeyGrabber() { XCloseDisplay(display_); }

 private:
  Display* display_;
};

TEST_F(DictationEndToEnd, AHotkeyAnotherProgramHoldsIsLoggedAndTheProgramRunsOn) {
  KeyGrabber other;
  test::ProgramUnderTest program(VEKORA_BINARY);
  auto tray = test::TrayOnBus::find(program.pid(), "main", 20s);
  ASSERT_TRUE(tray) << "the program did not come up";
  ASSERT_TRUE(test::eventually([&] { return log().find("핫키 등록 실패: ") != std::string::npos; }));
  EXPECT_NE(log().find("핫키 등록 실패: failed to register global shortcut: "), std::string::npos) << log();
  EXPECT_FALSE(program.wait_exit(200ms));
  ASSERT_TRUE(tray->click_label("종료"));
  EXPECT_EQ(program.wait_exit(10s), 0);
}

}  // namespace
}  // namespace vekora
