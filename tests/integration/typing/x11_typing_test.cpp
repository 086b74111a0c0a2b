#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "dictation/typing/inject.hpp"
#include "platform/input/linux/x11_keyboard.hpp"
#include "support/text_sink_client.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro for int; here Status is the program's result type

namespace vekora {
namespace {

using namespace std::chrono_literals;

// The server's keymap as far as typing could change it: for every key its groups, types,
// keysyms, actions and explicit components, and the core mapping clients see.
std::vector<long> keyboard_mapping() {
  Display* d = XOpenDisplay(nullptr);
  XkbDescPtr xkb = XkbGetMap(d, XkbAllMapComponentsMask, XkbUseCoreKbd);
  std::vector<long> out;
  for (int key = xkb->min_key_code; key <= xkb->max_key_code; ++key) {
    out.push_back(XkbKeyGroupInfo(xkb, key));
    for (int g = 0; g < XkbKeyNumGroups(xkb, key); ++g) out.push_back(XkbKeyKeyTypeIndex(xkb, key, g));
    for (int i = 0; i < XkbKeyNumSyms(xkb, key); ++i)
      out.push_back(static_cast<long>(XkbKeySymsPtr(xkb, key)[i]));
    out.push_back(xkb->server->c_explicit[key]);
    if (XkbKeyHasActions(xkb, key)) {
      for (int i = 0; i < XkbKeyNumActions(xkb, key); ++i) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&XkbKeyActionsPtr(xkb, key)[i]);
        out.insert(out.end(), bytes, bytes + sizeof(XkbAction));
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  int min, max, per;
  XDisplayKeycodes(d, &min, &max);
  KeySym* syms = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
  out.insert(out.end(), syms, syms + (max - min + 1) * per);
  XFree(syms);
  XCloseDisplay(d);
  return out;
}

class X11Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test desktop (scripts/with-test-desktop.sh)";
  }
};

TEST_F(X11Typing, MixedTextArrivesExactlyInAGtkTextViewTwentyRunsInARow) {
  const auto mapping = keyboard_mapping();
  test::TextSink sink(TEXT_SINK_PATH);
  const std::string text = "안녕하세요, 베코라입니다. Hello World\tABC xyz 0123456789 😀 끝\n다음 줄 Äpfel ß";
  std::atomic<bool> finish{false};
  for (int run = 0; run < 20; ++run) {
    const Status typed = dictation::type_text(text, finish);
    ASSERT_TRUE(typed) << typed.error().message();
    ASSERT_EQ(sink.wait_for(text), text) << "run " << run;
    sink.clear();
  }
  EXPECT_EQ(keyboard_mapping(), mapping);
}

TEST_F(X11Typing, MoreDistinctMissingCharactersThanSpareKeycodesGoInChunks) {
  const auto mapping = keyboard_mapping();
  // Far more distinct characters without a key than Xvfb's spare keycodes, in one call.
  const std::string text =
      "가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허 “Curly” quotes, naïve café, Straße, "
      "Ærøskøbing, Łódź, Ελληνικά, Русский, 中文, 🎉🚀";
  // A client that answers pings, and one that leaves it to the settle time.
  for (const bool answers_ping : {true, false}) {
    test::TextSink sink(TEXT_SINK_PATH, answers_ping);
    {
      auto keyboard = platform::create_x11_keyboard();
      ASSERT_TRUE(keyboard) << keyboard.error().message();
      const Status typed = (*keyboard)->type(text);
      ASSERT_TRUE(typed) << typed.error().message();
      EXPECT_EQ(sink.wait_for(text), text) << (answers_ping ? "with" : "without") << " ping";
    }
    EXPECT_EQ(keyboard_mapping(), mapping);  // restored when the simulator is released
  }
}

TEST_F(X11Typing, ANulFailsBeforeAnythingIsTyped) {
  test::TextSink sink(TEXT_SINK_PATH);
  auto keyboard = platform::create_x11_keyboard();
  ASSERT_TRUE(keyboard);
  const Status typed = (*keyboard)->type(std::string("앞\0뒤", sizeof("앞\0뒤") - 1));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message(), "the text contains a NUL character");
  ASSERT_TRUE((*keyboard)->type("끝"));
  EXPECT_EQ(sink.wait_for("끝"), "끝");
}

bool caps_lock_on() {
  Display* d = XOpenDisplay(nullptr);
  unsigned state = 0;
  XkbGetIndicatorState(d, XkbUseCoreKbd, &state);
  XCloseDisplay(d);
  return state & 1;  // the first indicator is Caps Lock
}

TEST_F(X11Typing, CapsLockDoesNotChangeTheTextAndStaysOn) {
  test::TextSink sink(TEXT_SINK_PATH);
  ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
  ASSERT_TRUE(caps_lock_on());
  {
    auto keyboard = platform::create_x11_keyboard();
    ASSERT_TRUE(keyboard);
    // Letters on the layout, and letters on spare keycodes with and without a legacy keysym.
    ASSERT_TRUE((*keyboard)->type("Aa Bb é É ж Ж ǎ Ǎ 가"));
  }
  const std::string text = sink.wait_for("Aa Bb é É ж Ж ǎ Ǎ 가");
  EXPECT_TRUE(caps_lock_on());
  ASSERT_EQ(std::system("xdotool key Caps_Lock"), 0);
  EXPECT_EQ(text, "Aa Bb é É ж Ж ǎ Ǎ 가");
}

TEST_F(X11Typing, TypingWaitsForHeldModifiersToBeReleased) {
  test::TextSink sink(TEXT_SINK_PATH);
  ASSERT_EQ(std::system("xdotool keydown ctrl+shift"), 0);
  std::thread release([] {
    std::this_thread::sleep_for(300ms);
    std::system("xdotool keyup ctrl+shift");
  });
  auto keyboard = platform::create_x11_keyboard();
  ASSERT_TRUE(keyboard);
  const Status typed = (*keyboard)->type("abc 가");
  release.join();
  ASSERT_TRUE(typed);
  EXPECT_EQ(sink.wait_for("abc 가"), "abc 가");
}

TEST_F(X11Typing, AFocusedWindowThatOffersPingsButNeverAnswersFailsTheText) {
  // A window of this process that promises to answer pings and never reads its events, as a
  // hung application would.
  Display* d = XOpenDisplay(nullptr);
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  XSetWMProtocols(d, w, &ping, 1);
  XMapWindow(d, w);
  XSync(d, False);
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(w)).c_str()), 0);
  {
    auto keyboard = platform::create_x11_keyboard({.client_answer_timeout = 200ms});
    ASSERT_TRUE(keyboard);
    // A key of the layout needs no answer; a character on a spare keycode does.
    EXPECT_TRUE((*keyboard)->type("abc"));
    const Status typed = (*keyboard)->type("가");
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error().message(),
              "the focused window did not answer within 200 ms, so it could read the next keys with an "
              "outdated keyboard mapping");
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

TEST(X11Keyboard, NoDisplayIsAClearError) {
  auto keyboard = platform::create_x11_keyboard({.display = ":4242"});
  ASSERT_FALSE(keyboard);
  EXPECT_EQ(keyboard.error().message(), "cannot open X display \":4242\"");
}

}  // namespace
}  // namespace vekora
