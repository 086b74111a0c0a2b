// The pages' commands through real pages in WebKitGTK windows on the test desktop: the
// configuration round trip, a hotkey another X client holds, events to both windows, the
// overlay on the X screen and links through the desktop's own handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/windows.hpp"
#include "bridge/app_context.hpp"
#include "bridge/assets.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/dispatcher.hpp"
#include "config/config_store.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "dictation/session/overlay.hpp"
#include "gtk_test_support.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/desktop/shortcuts.hpp"
#include "runtime/runtime.hpp"
#include "support/default_browser.hpp"
#include "support/temp_home.hpp"
#include "support/test_page.hpp"

// Last: Xlib's macros (None, Success, …) would otherwise clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/linux/x11_error_trap.hpp"

namespace vekora::test {
namespace {

// open_external accepts only addresses under this root. A look-alike host, plain http and file
// URLs are refused in the links test.
constexpr std::string_view SITE_ROOT = "https://vekora.example/";
constexpr std::string_view OLD_HOTKEY = "CmdOrCtrl+Shift+Space";

// The program's desktop, page bridge and commands, with the user's folders in a temporary place.
struct Harness {
  // Members initialize in declaration order: data is built from home, and the desktop needs the
  // runtime and shortcuts, so they come first.
  TempHome home;
  std::filesystem::path data = home.root() / "data";
  rt::Runtime runtime{2};
  // Passed to the desktop by reference. Declared before desktop, it is destroyed after it.
  std::unique_ptr<platform::GlobalShortcuts> shortcuts = platform::create_global_shortcuts();
  std::shared_ptr<platform::DesktopApp> desktop;

  Harness() {
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(home.config());
    // Before the toolkit starts: GLib reads the folders once.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // An https handler that writes down each address it is started with.
    install_default_browser(data, home.config(), "https",
                            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened.txt\"\n");
    // The program's real command table, so page calls run the same handlers as in the shipped
    // program.
    auto table = std::make_shared<const commands::CommandTable>(
        commands::command_table({.show_settings_window_on_main = show_settings_window_on_main,
                                 .site_root_url = std::string(SITE_ROOT)}));
    auto content = std::make_shared<bridge::PageBridge>(bridge::PageBridgeOptions{
        bridge::TEST_PAGE_ASSETS, commands::invoke_handler(table), bridge::window_capability(), "0.9.15"});
    // The real opener is used, so open_external goes through the https handler installed above.
    // Window events go to the program's own handler.
    auto made = platform::create_desktop(platform::DesktopParts{runtime, *shortcuts, content, on_window_event,
                                                                platform::open_with_default_handler, nullptr,
                                                                bridge::app_context().default_window_icon});
    // A constructor cannot use gtest assertions, so a failed desktop aborts by exception.
    if (!made) throw std::runtime_error(made.error().full_text());
    desktop = *made;
  }
};

// One harness, made on first use, serves every test in the process. The environment is set before
// the toolkit starts, and only once. Each test must leave the shared desktop as it found it.
Harness& harness() {
  static Harness h;
  return h;
}

// Another X client, holding key combinations of its own.
class OtherClient {
 public:
  // A second connection to the same display is a separate X client, so its key grabs compete with
  // the program's.
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() { XCloseDisplay(display_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // Whether the server let it grab the key with these modifiers.
  bool grab(KeySym key, unsigned modifiers) {
    // A grab of a key combination held by another client fails asynchronously with an X error. The
    // trap collects it, and finish() is compared against Success.
    platform::X11ErrorTrap trap(display_);
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_), False,
             GrabModeAsync, GrabModeAsync);
    return trap.finish() == Success;
  }

 private:
  Display* display_;
};

class CommandsDesktopTest : public ::testing::Test {
 protected:
  // Removing the config file gives each test the defaults. Unregistering everything and then
  // registering OLD_HOTKEY makes the real grab and the recorded hotkey agree before each test.
  void SetUp() override {
    desktop = harness().desktop;
    std::filesystem::remove(current_config_path());
    ASSERT_TRUE(desktop->shortcuts().unregister_all());
    set_registered_hotkey(std::string(OLD_HOTKEY));
    ASSERT_TRUE(register_hotkey(desktop, OLD_HOTKEY));
  }
  // Destroying every window frees the labels for the next test. The desktop allows only one window
  // per label.
  void TearDown() override {
    destroy_all_toplevels();
    (void)desktop->shortcuts().unregister_all();
  }

  WebKitWebView* open(const platform::WindowOptions& options) {
    auto built = desktop->build_window(options);
    EXPECT_TRUE(built) << (built ? "" : built.error().full_text());
    WebKitWebView* view = web_view_of(toplevel_titled(options.title));
    EXPECT_NE(view, nullptr);
    // Commands are invoked only once the bridge object exists and the page has finished loading.
    if (view) EXPECT_TRUE(page_until(view, "window.__VEKORA__ && document.readyState === 'complete'"));
    return view;
  }

  // The command's answer in the page: {"ok": value} or {"error": text}.
  Json invoke(WebKitWebView* view, const std::string& command, const Json& args = Json::object()) {
    // The try/catch turns a rejected invoke into an {error: e} answer instead of a script failure.
    // The arguments are spliced in as a compact JSON literal.
    auto answer = run_in_page(view, "try { return {ok: await __VEKORA__.invoke('" + command + "', " +
                                        compact_json(args) + ")}; } catch (e) { return {error: e}; }");
    // On a script failure it returns a bare string, which matches no {"ok"} or {"error"} answer a
    // test expects.
    return answer ? Json::parse(*answer) : Json("<script error>");
  }

  std::shared_ptr<platform::DesktopApp> desktop;
};

TEST_F(CommandsDesktopTest, TheSettingsPageReadsAndSavesTheConfiguration) {
  Config stored = default_config();
  stored.auth_token = "stored-token";
  stored.terms = {"베코라", "받아쓰기"};
  ASSERT_TRUE(write_config(stored));
  WebKitWebView* view = open(settings_window_options());

  const Json read = invoke(view, "get_config");
  ASSERT_TRUE(read.contains("ok")) << read;
  EXPECT_EQ(read["ok"]["terms"], Json({"베코라", "받아쓰기"}));
  EXPECT_EQ(read["ok"]["auth_token"], "stored-token");

  // The copy changes terms, opacity and also auth_token, to check that the page can change some
  // fields but not the token.
  Json changed = read["ok"];
  changed["terms"] = {"새 용어"};
  changed["auth_token"] = "from-page";
  changed["indicator_opacity"] = 55;
  EXPECT_EQ(invoke(view, "save_config", {{"cfg", changed}}), Json({{"ok", nullptr}}));
  const Config saved = load_config_or_default();
  EXPECT_EQ(saved.terms, std::vector<std::string>{"새 용어"});
  // The stored token survives although the page sent "from-page".
  EXPECT_EQ(saved.auth_token, "stored-token");
  EXPECT_EQ(saved.indicator_opacity, 55);
  // A second read returns exactly what the page saved, except that the token is the stored one.
  EXPECT_EQ(invoke(view, "get_config")["ok"], [&] {
    Json expected = changed;
    expected["auth_token"] = "stored-token";
    return expected;
  }());
}

TEST_F(CommandsDesktopTest, AHotkeyHeldByAnotherClientIsRefusedAndTheOldOneStays) {
  ASSERT_TRUE(write_config(default_config()));
  // The file's bytes before the attempt, to show that a refused save leaves the file untouched.
  const std::string file_before = read_file(current_config_path());
  OtherClient other;
  // Ctrl+Alt+F7 as X sees it (Control plus Mod1), held by the other client before the page asks
  // for it.
  ASSERT_TRUE(other.grab(XK_F7, ControlMask | Mod1Mask));
  WebKitWebView* view = open(settings_window_options());

  Json cfg = invoke(view, "get_config")["ok"];
  cfg["hotkey"] = "Ctrl+Alt+F7";
  // The save fails as a whole with the registration error. The hotkey stays the old one and the
  // file does not change.
  EXPECT_EQ(invoke(view, "save_config", {{"cfg", cfg}}),
            Json({{"error", "단축키 등록 실패: failed to register global shortcut"}}));
  EXPECT_EQ(registered_hotkey(), OLD_HOTKEY);
  EXPECT_EQ(read_file(current_config_path()), file_before);
  // The old combination is this program's again: no other client can take it.
  EXPECT_FALSE(other.grab(XK_space, ControlMask | ShiftMask));
}

TEST_F(CommandsDesktopTest, SettingsChangedReachesBothWindows) {
  WebKitWebView* settings = open(settings_window_options());
  WebKitWebView* overlay = open(dictation::overlay_window_options());
  // Each page records every settings_changed payload, so the test can count deliveries and compare
  // contents.
  const std::string listen =
      "window.__seen = []; await __VEKORA__.listen('settings_changed', (e) => "
      "window.__seen.push(e.payload)); "
      "return true;";
  ASSERT_EQ(run_in_page(settings, listen), "true");
  ASSERT_EQ(run_in_page(overlay, listen), "true");

  // Only two fields are sent. The event payload is exactly those fields, not a whole
  // configuration.
  EXPECT_EQ(
      invoke(settings, "save_config", {{"cfg", {{"show_indicator", false}, {"indicator_opacity", 70}}}}),
      Json({{"ok", nullptr}}));
  // Each window must see exactly one event, with the same payload.
  for (WebKitWebView* view : {settings, overlay}) {
    ASSERT_TRUE(page_until(view, "window.__seen.length === 1"));
    EXPECT_EQ(Json::parse(*run_in_page(view, "return window.__seen[0];")),
              Json({{"show_indicator", false}, {"indicator_opacity", 70}}));
  }
}

TEST_F(CommandsDesktopTest, TheOverlayMovesAndStaysOnTheScreen) {
  WebKitWebView* view = open(dictation::overlay_window_options());
  EXPECT_EQ(invoke(view, "overlay_set_visible", {{"visible", true}}), Json({{"ok", nullptr}}));
  auto window = desktop->get_window("overlay");
  ASSERT_NE(window, nullptr);
  auto monitor = window->current_monitor();
  // Shown is not yet laid out: until the window manager has mapped it, the window is 1×1.
  Result<platform::PhysicalSize> size = fail(Error("not asked yet"));
  ASSERT_TRUE(pump_until([&] {
    size = window->outer_size();
    return size && size->width > 1;
  }));
  auto scale = window->scale_factor();
  ASSERT_TRUE(monitor && *monitor && scale);

  // Positions in these commands are logical pixels. The physical pixels are checked further down.
  EXPECT_EQ(invoke(view, "overlay_set_position", {{"x", 40}, {"y", 30}}), Json({{"ok", nullptr}}));
  EXPECT_TRUE(pump_until([&] { return invoke(view, "overlay_get_position")["ok"] == Json({40, 30}); }));

  // Far past the bottom-right corner: it stops where the window still fits.
  EXPECT_EQ(invoke(view, "overlay_set_position", {{"x", 100000}, {"y", 100000}}), Json({{"ok", nullptr}}));
  // Monitor size minus window size, divided by the scale, gives the largest logical position that
  // still fits. For example, a 1280×800 monitor and a 320×72 window at scale 1 give 960,728.
  const double m = (*monitor)->scale_factor;
  const int right = static_cast<int>(((*monitor)->size.width - size->width) / m);
  const int bottom = static_cast<int>(((*monitor)->size.height - size->height) / m);
  EXPECT_TRUE(pump_until([&] {
    return invoke(view, "overlay_get_position")["ok"] == Json({right, bottom});
  })) << invoke(view, "overlay_get_position")
      << " want " << right << "," << bottom;
  auto physical = window->outer_position();
  ASSERT_TRUE(physical);
  // In physical pixels, the right edge of the clamped window meets the monitor's right edge
  // exactly.
  EXPECT_EQ(physical->x + static_cast<int>(size->width), static_cast<int>((*monitor)->size.width));

  // Negative coordinates clamp to the top-left corner.
  EXPECT_EQ(invoke(view, "overlay_set_position", {{"x", -500}, {"y", -500}}), Json({{"ok", nullptr}}));
  EXPECT_TRUE(pump_until([&] { return invoke(view, "overlay_get_position")["ok"] == Json({0, 0}); }));
}

TEST_F(CommandsDesktopTest, LinksOfTheSiteOpenInTheBrowserAndOthersNot) {
  const auto record = harness().data / "opened.txt";
  // A fresh record holds only what this test opens.
  std::filesystem::remove(record);
  WebKitWebView* view = open(settings_window_options());
  const std::string inside = std::string(SITE_ROOT) + "help?from=settings";
  EXPECT_EQ(invoke(view, "open_external", {{"url", inside}}), Json({{"ok", nullptr}}));
  // The handler appends one line per address, so exactly one line means exactly one launch.
  EXPECT_TRUE(pump_until([&] { return read_file(record) == inside + "\n"; })) << read_file(record);

  // A look-alike host, plain http and a file URL are each refused by the command.
  for (const char* outside :
       {"https://vekora.example.evil/", "http://vekora.example/", "file:///etc/passwd"}) {
    EXPECT_EQ(invoke(view, "open_external", {{"url", outside}}),
              Json({{"error", "허용되지 않은 주소입니다"}}));
  }
  // Gives any wrongly started handler time to write before the record is checked again.
  pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(read_file(record), inside + "\n");
}

}  // namespace
}  // namespace vekora::test
