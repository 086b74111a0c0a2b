// One dictation through the real program on the test desktop: the hotkey pressed through
// XTest, Korean speech played into the sound server's default source, the fake speech server
// on loopback, and the recognised text typed into a focused GTK window. The overlay's page is
// read back through the accessibility tree and the window's own pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/config_store.hpp"
#include "support/fake_speech_server.hpp"
#include "support/program_under_test.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/text_sink_client.hpp"
#include "support/tray_dbus.hpp"

// Last: Xlib's macros (None, Status) would hide names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace vekora {
namespace {

using namespace std::chrono_literals;
namespace fake = test::fake_stt;

constexpr const char* kHotkey = "ctrl+shift+space";

// The texts of the program's window titled title, as the accessibility tree shows them, once
// one of them contains wanted (or what there is after limit).
std::string accessible_text(pid_t pid, const std::string& title, const std::string& wanted,
                            std::chrono::seconds limit) {
  return test::command_output(std::string(SYSTEM_PYTHON3) + " " + WINDOW_TEXT_PATH + " " +
                              std::to_string(pid) + " '" + title + "' --contains '" + wanted +
                              "' --timeout " + std::to_string(limit.count()));
}

// The window's own pixels (redirected by the compositor, so they are what the program drew,
// whatever lies above or below), as 0xAARRGGBB.
std::vector<std::uint32_t> window_pixels(unsigned long xid) {
  Display* d = XOpenDisplay(nullptr);
  std::vector<std::uint32_t> pixels;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, xid, &a) && a.map_state == IsViewable) {
    if (XImage* image = XGetImage(d, xid, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return pixels;
}

// Pixels in the meter's colours (the brand reds), read through their alpha: the window's pixels
// are premultiplied, and a composited page leaves the capsule translucent. Other parts of the
// capsule may have these colours too, so only a change counts.
std::size_t meter_pixels(const std::vector<std::uint32_t>& pixels) {
  std::size_t n = 0;
  for (std::uint32_t p : pixels) {
    const int a = p >> 24;
    if (a < 64) continue;
    const auto plain = [a](std::uint32_t c) { return static_cast<int>(c & 0xFF) * 255 / a; };
    n += plain(p >> 16) > 150 && plain(p >> 8) < 110 && plain(p) < 90;
  }
  return n;
}

class DictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config = default_config();
    config.server_url = server.server_url();
    config.auth_token = "e2e-token";
    ASSERT_TRUE(write_config(config));
    speech = home.root() / "speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -v ko -w " + speech.string() + " '안녕하세요. 반갑습니다.'").c_str()),
              0);
  }

  std::string log() { return home.app_log(); }

  // Presses the hotkey and waits for the dictation's connection and for its overlay to name
  // the sink (the sink's WM_CLASS: the dictation's overlay_state, then the page's label). The
  // overlay's window, or 0.
  unsigned long dictate_into_the_sink(pid_t pid) {
    test::send_keys(kHotkey);
    if (!server.wait_for_connections(1)) return 0;
    std::vector<unsigned long> overlays;
    if (!test::eventually([&] {
          overlays = test::windows_named(pid, "overlay");
          return overlays.size() == 1 && test::is_viewable(overlays[0]);
        })) {
      return 0;
    }
    const std::string text = accessible_text(pid, "overlay", "Typing_text_sink", 20s);
    return text.find("Typing_text_sink") != std::string::npos ? overlays[0] : 0;
  }

  test::TempHome home;
  test::FakeSpeechServer server;
  std::filesystem::path speech;
  // GTK joins the accessibility bus only without this.
  test::ScopedVariable bridge{"NO_AT_BRIDGE", std::nullopt};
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
  const bool heard = server.wait_for(
      0, [](const test::ConnectionRecord& r) { return r.binary_bytes() >= 16000; }, 20s);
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
  ASSERT_TRUE(
      server.wait_for(0, [](const test::ConnectionRecord& r) { return r.count_end_of_audio() == 1; }));
  EXPECT_TRUE(test::eventually([&] { return !test::is_viewable(overlays[0]); }))
      << "the overlay did not hide";
  const std::string text = log();
  for (const char* line : {"받아쓰기 시작", "마이크 버퍼: ", "받아쓰기 종료(수동 토글)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(DictationEndToEnd, TheOverlayShowsTheTargetAndTheLevelAndAClickOnItKeepsTheFocusInTheTarget) {
  std::atomic<bool> clicked = false;
  // Every connection: the page's notice request reaches the same server and may come first.
  server.set_default_script(
      {fake::wait_for_audio_bytes(16000), fake::send_tokens({{"안녕하세요", true, 0, 800}}),
       fake::wait_until([&clicked](const test::ConnectionRecord&) { return clicked.load(); }),
       fake::send_tokens({{" 반갑습니다", true, 900, 1700}}), fake::wait_for_end_of_audio(),
       fake::send_finished()});
  test::TextSink sink(TEXT_SINK_PATH);
  test::ProgramUnderTest program(VEKORA_BINARY);
  ASSERT_TRUE(test::TrayOnBus::find(program.pid(), "main", 20s)) << "the program did not come up";

  const unsigned long overlay = dictate_into_the_sink(program.pid());
  ASSERT_NE(overlay, 0u) << log();

  // Before any sound the bars rest; the speech raises them (audio_level).
  const std::size_t at_rest = meter_pixels(window_pixels(overlay));
  std::atomic<bool> speaking = true;
  std::thread player([&] {
    while (speaking) std::system(("paplay " + speech.string()).c_str());
  });
  std::size_t most = 0;
  EXPECT_TRUE(test::eventually(
      [&] {
        most = std::max(most, meter_pixels(window_pixels(overlay)));
        return most > at_rest + 30;
      },
      15s))
      << "the meter did not move: " << at_rest << " pixels at rest, " << most << " at most";
  EXPECT_EQ(sink.wait_for("안녕하세요"), "안녕하세요") << log();

  // xdotool's click is over before the page's drag request reaches the program.
  test::command_output("xdotool mousemove --window " + std::to_string(overlay) + " 120 23 click 1");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(test::active_window(), sink.xid());
  clicked = true;
  EXPECT_EQ(sink.wait_for("안녕하세요 반갑습니다"), "안녕하세요 반갑습니다") << log();

  // A press held while the pointer moves still drags the window.
  const auto position = [&] {
    return test::command_output("xdotool getwindowgeometry " + std::to_string(overlay));
  };
  const std::string before = position();
  test::command_output("xdotool mousemove --window " + std::to_string(overlay) +
                       " 120 23 mousedown 1 sleep 0.5 mousemove_relative 60 40 sleep 0.5 mouseup 1");
  EXPECT_TRUE(test::eventually([&] { return position() != before; }, 5s)) << before;
  EXPECT_EQ(test::active_window(), sink.xid());
  speaking = false;
  player.join();
}

// Pixels that differ between two pictures of one window by more than a trace in any channel.
std::size_t pixels_changed(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      if (std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)) >
          24) {
        ++n;
        break;
      }
    }
  }
  return n;
}

// As on a user's desktop, where WebKit composites: a translucent page painted without it keeps
// the old pixels under every update (the bars stayed as high as they had been, a new label lay
// over the old one).
TEST_F(DictationEndToEnd, OnceTheSpeechEndsTheCapsuleLooksAsBeforeIt) {
  test::ScopedVariable compositing("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  server.set_default_script(
      {fake::wait_for_audio_bytes(16000), fake::wait_for_end_of_audio(), fake::send_finished()});
  test::TextSink sink(TEXT_SINK_PATH);
  test::ProgramUnderTest program(VEKORA_BINARY);
  ASSERT_TRUE(test::TrayOnBus::find(program.pid(), "main", 20s)) << "the program did not come up";

  const unsigned long overlay = dictate_into_the_sink(program.pid());
  ASSERT_NE(overlay, 0u) << log();
  // The capsule settled: the sink's name painted (a little after the page has it), the bars at
  // rest.
  std::vector<std::uint32_t> before, last;
  ASSERT_TRUE(test::eventually(
      [&] {
        std::this_thread::sleep_for(500ms);
        last = std::exchange(before, window_pixels(overlay));
        return meter_pixels(before) > 0 && pixels_changed(last, before) == 0;
      },
      20s))
      << "the capsule did not settle";

  std::atomic<bool> speaking = true;
  std::thread player([&] {
    std::system(("paplay " + speech.string()).c_str());
    speaking = false;
  });
  std::size_t most = 0;
  while (speaking) {
    most = std::max(most, meter_pixels(window_pixels(overlay)));
    std::this_thread::sleep_for(20ms);
  }
  player.join();
  EXPECT_GT(most, meter_pixels(before) + 30) << "the meter did not move";
  // The resting bars may land a pixel apart; what the speech left behind was hundreds.
  std::size_t changed = 0;
  EXPECT_TRUE(
      test::eventually([&] { return (changed = pixels_changed(before, window_pixels(overlay))) < 100; }, 5s))
      << changed << " pixels differ from the capsule before the speech";
}

// Another program holding the hotkey's combination on the root window, as a key grab with
// every lock variant.
class KeyGrabber {
 public:
  KeyGrabber() : display_(XOpenDisplay(nullptr)) {
    const KeyCode space = XKeysymToKeycode(display_, XK_space);
    for (unsigned locks : {0u, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)}) {
      XGrabKey(display_, space, ControlMask | ShiftMask | locks, DefaultRootWindow(display_), False,
               GrabModeAsync, GrabModeAsync);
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
