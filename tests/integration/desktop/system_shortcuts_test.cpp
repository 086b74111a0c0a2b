// Global shortcuts against a real X server: an Xvfb of this test's own, so that keys sent by
// tests running beside it can't mix in, with key events sent by another client through XTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/shortcuts.hpp"
#include "support/glib_wait.hpp"

// Last: Xlib's macros (None, Bool, Status) would hide names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

// Handed to posix_spawnp below, so Xvfb starts with this process's environment.
extern char** environ;

namespace vekora::platform {

// gtest finds this overload in ShortcutState's namespace and uses it to print states in failed
// expectations; any value other than Pressed prints as Released.
void PrintTo(ShortcutState state, std::ostream* out) {
  *out << (state == ShortcutState::Pressed ? "Pressed" : "Released");
}

namespace {

using namespace std::chrono_literals;

// Xvfb on a display number it picks itself (-displayfd), ready once it has written it.
class PrivateXServer {
 public:
  // Every failure path leaves name_ empty, and the fixture's SetUp then stops each test with "Xvfb
  // did not start" rather than letting it talk to some other display.
  PrivateXServer() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With -displayfd 1, Xvfb writes its display number to its standard output, which this makes
    // the pipe's write end; dup2 leaves the copy without close-on-exec, so it survives exec while
    // the original ends close.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: the server would otherwise reset when a test's last client leaves, and refuse
    // the next test's first connection meanwhile.
    const char* argv[] = {"Xvfb", "-displayfd", "1", "-noreset",   "-nolisten",
                          "tcp",  "-screen",    "0", "640x480x24", nullptr};
    // A failed spawn sets pid_ to 0, which skips the read loop below and the kill in the
    // destructor.
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed: otherwise read would never see end of
    // file if Xvfb died before writing, and the loop would wait out the whole poll limit.
    close(out[1]);
    std::string number;
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (pid_ != 0 && poll(&p, 1, 10'000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') number += c;
    close(out[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ == 0) return;
    // SIGTERM and then waitpid, so the server is gone and reaped before the next test suite could
    // start another.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

// Another X client: holds grabs of its own and types through XTest.
class OtherClient {
 public:
  // XOpenDisplay(nullptr) connects to $DISPLAY, which SetUpTestSuite points at the private server
  // before any test builds a client.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  Display* display() const { return display_; }

  // Grabs key with modifiers in each of the lock states; whether the server allowed them all.
  bool grab(KeySym key, unsigned modifiers, const std::vector<unsigned>& locks) {
    // Flushes and waits for earlier requests first, so that an error from one of them is not
    // counted as a refusal of these grabs.
    XSync(display_, False);
    refused_ = false;
    // A lambda without captures converts to the plain function pointer Xlib needs, which is why
    // refused_ is static; only BadAccess, the server's answer to a key and modifier set another
    // client already grabbed, counts, and every other error is ignored.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused_ = true;
      return 0;
    });
    for (unsigned lock : locks) {
      XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers | lock, DefaultRootWindow(display_),
               False, GrabModeAsync, GrabModeAsync);
    }
    // Waits for the server to process the grabs so that their errors reach the handler before the
    // previous one is put back.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused_;
  }
  std::vector<unsigned> all_lock_states() {
    const unsigned num = numlock_mask();
    // All four combinations of Caps Lock and Num Lock, for grabbing a combination whatever locks
    // are on.
    return {0u, LockMask, num, LockMask | num};
  }
  // The modifier mask Num Lock is mapped to on this server, or 0 when it is not mapped, which the
  // lock test rules out before relying on it.
  unsigned numlock_mask() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }
  unsigned locked_modifiers() {
    XkbStateRec state{};
    // locked_mods has a modifier's bit set while its lock is on, for instance LockMask after one
    // tap of Caps Lock.
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

  void key(KeySym key, bool down) {
    // XSync makes the server take each fake event before the call returns, so the steps of a case
    // reach it in the order they are given.
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void tap(KeySym key) {
    this->key(key, true);
    this->key(key, false);
  }

 private:
  Display* display_;
  static inline bool refused_ = false;
};

using Event = std::pair<std::string, ShortcutState>;

// The handler keeps a pointer to the Recorder, so a Recorder must outlive the registration that
// uses it.
struct Recorder {
  std::vector<Event> events;
  GlobalShortcuts::Handler handler() {
    return [this](const std::string& accelerator, ShortcutState state) {
      events.emplace_back(accelerator, state);
    };
  }
};

// Lets the service read what the server sent: until count events arrived, and a little
// longer, so that events that should not come have the chance to.
void settle(const Recorder& recorder, std::size_t count) {
  // Waits up to 3 s for count events; with count 0 this returns at once.
  test::iterate_main_context_until([&] { return recorder.events.size() >= count; }, 3s);
  // The predicate never holds, so this always runs the full 100 ms, in which unwanted events would
  // arrive.
  test::iterate_main_context_until([] { return false; }, 100ms);
}

// One Xvfb serves the whole suite; DISPLAY points at it between SetUpTestSuite and
// TearDownTestSuite.
class Shortcuts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PrivateXServer();
    // Kept so the DISPLAY of the environment that ran the tests is restored, or unset again if it
    // had none.
    if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
    setenv("DISPLAY", server_->name().c_str(), 1);
  }
  static void TearDownTestSuite() {
    old_display_ ? setenv("DISPLAY", old_display_->c_str(), 1) : unsetenv("DISPLAY");
    delete server_;
  }
  void SetUp() override { ASSERT_FALSE(server_->name().empty()) << "Xvfb did not start"; }

  static inline PrivateXServer* server_ = nullptr;
  static inline std::optional<std::string> old_display_;
};

// What the handler of CmdOrCtrl+Shift+Space is expected to receive for one press and release.
const Event PRESSED{"CmdOrCtrl+Shift+Space", ShortcutState::Pressed};
const Event RELEASED{"CmdOrCtrl+Shift+Space", ShortcutState::Released};

TEST_F(Shortcuts, APressAndItsReleaseReachTheHandlerOfThatCombinationOnly) {
  auto shortcuts = create_global_shortcuts();
  Recorder main, other;
  ASSERT_TRUE(shortcuts->register_shortcut("CmdOrCtrl+Shift+Space", main.handler()));
  ASSERT_TRUE(shortcuts->register_shortcut("Alt+F9", other.handler()));
  // Opened after registering, so the service's grabs are in place before any key is sent.
  OtherClient keyboard;

  using Steps = std::vector<std::pair<KeySym, bool>>;
  struct Case {
    const char* name;
    Steps steps;
    std::vector<Event> main, other;
  };
  // All cases share one service and its two registrations; each case clears both recorders first,
  // so events of one case never count for the next.
  const Case cases[] = {
      {"modifiers let go last",
       {{XK_Control_L, true},
        {XK_Shift_L, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Shift_L, false},
        {XK_Control_L, false}},
       {PRESSED, RELEASED},
       {}},
      // As `xdotool key ctrl+shift+space` sends it: the key's release comes without modifiers.
      {"modifiers let go first",
       {{XK_Control_L, true},
        {XK_Shift_L, true},
        {XK_space, true},
        {XK_Control_L, false},
        {XK_Shift_L, false},
        {XK_space, false}},
       {PRESSED, RELEASED},
       {}},
      {"one modifier short",
       {{XK_Control_L, true}, {XK_space, true}, {XK_space, false}, {XK_Control_L, false}},
       {},
       {}},
      {"one modifier more",
       {{XK_Control_L, true},
        {XK_Shift_L, true},
        {XK_Alt_L, true},
        {XK_space, true},
        {XK_space, false},
        {XK_Alt_L, false},
        {XK_Shift_L, false},
        {XK_Control_L, false}},
       {},
       {}},
      {"the other combination",
       {{XK_Alt_L, true}, {XK_F9, true}, {XK_F9, false}, {XK_Alt_L, false}},
       {},
       {{"Alt+F9", ShortcutState::Pressed}, {"Alt+F9", ShortcutState::Released}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    main.events.clear();
    other.events.clear();
    for (const auto& [key, down] : c.steps) keyboard.key(key, down);
    // Waits on main unless main expects nothing, for the larger expected count: "the other
    // combination" waits for 2 events on other, while "one modifier short" waits for 0 and only
    // the 100 ms window catches a stray event.
    settle(c.main.empty() ? other : main, std::max(c.main.size(), c.other.size()));
    EXPECT_EQ(main.events, c.main);
    EXPECT_EQ(other.events, c.other);
  }
}

TEST_F(Shortcuts, AHeldCombinationIsOnePressAndOneRelease) {
  auto shortcuts = create_global_shortcuts();
  Recorder recorder;
  auto registered = shortcuts->register_shortcut("CmdOrCtrl+Shift+Space", recorder.handler());
  ASSERT_TRUE(registered) << registered.error().full_text();
  OtherClient keyboard;
  keyboard.key(XK_Control_L, true);
  keyboard.key(XK_Shift_L, true);
  keyboard.key(XK_space, true);
  // Longer than the server's auto-repeat delay (660 ms by default).
  test::iterate_main_context_until([] { return false; }, 1200ms);
  keyboard.key(XK_space, false);
  keyboard.key(XK_Shift_L, false);
  keyboard.key(XK_Control_L, false);
  settle(recorder, 2);
  EXPECT_EQ(recorder.events, (std::vector<Event>{PRESSED, RELEASED}));
}

TEST_F(Shortcuts, StillFiresWithCapsLockOrNumLockOn) {
  auto shortcuts = create_global_shortcuts();
  Recorder recorder;
  ASSERT_TRUE(shortcuts->register_shortcut("CmdOrCtrl+Shift+Space", recorder.handler()));
  OtherClient keyboard;
  // Caps Lock always locks LockMask; Num Lock's mask is whatever this server maps it to.
  const std::pair<KeySym, unsigned> locks[] = {{XK_Caps_Lock, LockMask},
                                               {XK_Num_Lock, keyboard.numlock_mask()}};
  for (const auto& [lock_key, mask] : locks) {
    SCOPED_TRACE(XKeysymToString(lock_key));
    // With a zero mask the locked_modifiers checks would pass without any lock being on.
    ASSERT_NE(mask, 0u);
    recorder.events.clear();
    keyboard.tap(lock_key);
    ASSERT_EQ(keyboard.locked_modifiers() & mask, mask) << "the lock did not turn on";
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_Shift_L, true);
    keyboard.tap(XK_space);
    keyboard.key(XK_Shift_L, false);
    keyboard.key(XK_Control_L, false);
    settle(recorder, 2);
    // The second tap turns the lock off again, checked below, so the next case and later tests
    // start with no lock on.
    keyboard.tap(lock_key);
    EXPECT_EQ(recorder.events, (std::vector<Event>{PRESSED, RELEASED}));
    EXPECT_EQ(keyboard.locked_modifiers() & mask, 0u);
  }
}

TEST_F(Shortcuts, KeysNamedByTheirPlaceFire) {
  auto shortcuts = create_global_shortcuts();
  OtherClient keyboard;
  // Keys named by place or by alias, with modifiers in any order and case; each combination is
  // pressed in the listed order and released in reverse.
  const std::pair<const char*, std::vector<KeySym>> cases[] = {
      {"shift+alt+KeyQ", {XK_Shift_L, XK_Alt_L, XK_q}}, {"Ctrl+Numpad7", {XK_Control_L, XK_KP_7}},
      {"CmdOrControl+Digit3", {XK_Control_L, XK_3}},    {"Alt+NumpadEnter", {XK_Alt_L, XK_KP_Enter}},
      {"Ctrl+Pause", {XK_Control_L, XK_Pause}},
  };
  for (const auto& [text, keys] : cases) {
    SCOPED_TRACE(text);
    Recorder recorder;
    auto registered = shortcuts->register_shortcut(text, recorder.handler());
    ASSERT_TRUE(registered) << registered.error().full_text();
    for (KeySym key : keys) keyboard.key(key, true);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) keyboard.key(*key, false);
    settle(recorder, 2);
    EXPECT_EQ(recorder.events,
              (std::vector<Event>{{text, ShortcutState::Pressed}, {text, ShortcutState::Released}}));
    // Drops the grab before the loop-local recorder the handler points to goes, and so each case
    // starts with no registration.
    ASSERT_TRUE(shortcuts->unregister_all());
  }
}

TEST_F(Shortcuts, ACombinationAnotherProgramHoldsIsRefusedAndLeavesNoGrabBehind) {
  OtherClient holder;
  // Held only without locks ({0}), so the service's grabs with Caps Lock or Num Lock on can
  // succeed before the lock-free one is refused.
  ASSERT_TRUE(holder.grab(XK_F7, ControlMask | Mod1Mask, {0}));
  auto shortcuts = create_global_shortcuts();
  Recorder recorder;
  auto refused = shortcuts->register_shortcut("Ctrl+Alt+F7", recorder.handler());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "another program already holds the key combination `Ctrl+Alt+F7`");

  // The lock states that were free when the service tried are free again.
  OtherClient third;
  // Succeeds only if the service released the lock-state grabs it had made before the refusal.
  EXPECT_TRUE(third.grab(XK_F7, ControlMask | Mod1Mask, {LockMask, third.numlock_mask()}));
  // And the service goes on working.
  EXPECT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+F8", recorder.handler()));
}

TEST_F(Shortcuts, UnregisterAllReleasesEveryGrab) {
  auto shortcuts = create_global_shortcuts();
  Recorder recorder;
  auto first = shortcuts->register_shortcut("Ctrl+Alt+F6", recorder.handler());
  ASSERT_TRUE(first) << first.error().full_text();
  ASSERT_TRUE(shortcuts->register_shortcut("Super+F6", recorder.handler()));
  {
    OtherClient other;
    // BadAccess here shows the service holds Super+F6; the block closes this client's connection
    // before unregister_all.
    EXPECT_FALSE(other.grab(XK_F6, Mod4Mask, {0})) << "the service's grab should be in force";
  }
  ASSERT_TRUE(shortcuts->unregister_all());
  {
    OtherClient other;
    // Grabbing in all four lock states succeeds only if the service left no grab in any of them.
    EXPECT_TRUE(other.grab(XK_F6, ControlMask | Mod1Mask, other.all_lock_states()));
    EXPECT_TRUE(other.grab(XK_F6, Mod4Mask, other.all_lock_states()));
  }
  // Nothing of the old registrations is left: the same texts register again.
  EXPECT_TRUE(shortcuts->register_shortcut("Ctrl+Alt+F6", recorder.handler()));
  EXPECT_TRUE(shortcuts->register_shortcut("Super+F6", recorder.handler()));
}

// Duplicates are found by combination, not by text: "shift+ctrl+SPACE" and "Ctrl+=" match what is
// already held, and the message names the text it was registered under.
TEST_F(Shortcuts, TheSameCombinationCanBeRegisteredOnce) {
  auto shortcuts = create_global_shortcuts();
  Recorder recorder;
  ASSERT_TRUE(shortcuts->register_shortcut("CmdOrCtrl+Shift+Space", recorder.handler()));
  ASSERT_TRUE(shortcuts->register_shortcut("Ctrl+Plus", recorder.handler()));
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"CmdOrCtrl+Shift+Space", "the key combination `CmdOrCtrl+Shift+Space` is already registered"},
      {"shift+ctrl+SPACE",
       "the key combination `shift+ctrl+SPACE` is already registered as `CmdOrCtrl+Shift+Space`"},
      {"Ctrl+=", "the key combination `Ctrl+=` is already registered as `Ctrl+Plus`"},  // the same key
  };
  for (const auto& [text, message] : cases) {
    auto again = shortcuts->register_shortcut(text, recorder.handler());
    ASSERT_FALSE(again) << text;
    EXPECT_EQ(again.error().message(), message);
  }
}

TEST_F(Shortcuts, ReportsTextsItCantParseAndDisplaysItCantReach) {
  struct Case {
    std::optional<std::string> display;  // none: DISPLAY unset
    std::string_view accelerator;
    std::string_view message;
  };
  const Case cases[] = {
      {server_->name(), "Ctrl+Foo", "unknown key `Foo`"},
      {server_->name(), "", "the accelerator is empty"},
      {std::nullopt, "Ctrl+F5", "there is no X display to register the shortcut with (DISPLAY is not set)"},
      {":9999", "Ctrl+F5", "cannot connect to the X display `:9999`"},
  };
  for (const auto& c : cases) {
    // Each case sets or unsets DISPLAY and then builds a fresh service, so the service works
    // against that display.
    c.display ? setenv("DISPLAY", c.display->c_str(), 1) : unsetenv("DISPLAY");
    auto shortcuts = create_global_shortcuts();
    auto registered = shortcuts->register_shortcut(c.accelerator, [](const std::string&, ShortcutState) {});
    ASSERT_FALSE(registered) << c.accelerator;
    EXPECT_EQ(registered.error().message(), c.message);
  }
  // The last case leaves DISPLAY at ":9999", so this points it back at the private server for the
  // tests that follow.
  setenv("DISPLAY", server_->name().c_str(), 1);
}

}  // namespace
}  // namespace vekora::platform
