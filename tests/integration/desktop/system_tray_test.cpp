// The tray icon as a desktop panel sees it, over the test desktop's session bus.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/desktop/tray.hpp"
#include "support/glib_wait.hpp"
#include "support/status_notifier_watcher.hpp"
#include "support/tray_dbus.hpp"

namespace vekora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TrayIcon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  static TrayOptions options(std::string id, std::vector<std::string>* clicked) {
    return {std::move(id),
            "베코라",
            {{"settings", "설정"}, {"quit", "종료"}},
            std::nullopt,
            [clicked](const std::string& item) { clicked->push_back(item); }};
  }
  static std::string unique_id(std::string_view name) {
    return "vekora-test-" + std::string(name) + "-" + std::to_string(getpid());
  }
};

RgbaImage red_square(std::uint32_t size) {
  RgbaImage image{std::vector<std::uint8_t>(std::size_t{size} * size * 4), size, size};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = 255;
    image.pixels[i + 3] = 200;
  }
  return image;
}

TEST_F(TrayIcon, ExportsItsMenuAndHandsClicksToTheMenuHandler) {
  std::vector<std::string> clicked;
  auto options = this->options(unique_id("menu"), &clicked);
  options.icon = red_square(22);
  auto tray = create_tray(std::move(options));
  ASSERT_TRUE(tray) << tray.error().full_text();

  auto bus = test::TrayOnBus::find(getpid(), unique_id("menu"));
  ASSERT_TRUE(bus) << bus.error().full_text();
  EXPECT_EQ(bus->item_path().find('-'), std::string::npos) << "the id's '-' become '_' on the bus";
  auto menu = bus->menu();
  ASSERT_TRUE(menu) << menu.error().full_text();
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_EQ((*menu)[0].label, "설정");
  EXPECT_EQ((*menu)[1].label, "종료");

  ASSERT_TRUE(bus->click((*menu)[1].id));
  ASSERT_TRUE(bus->click_label("설정"));
  EXPECT_TRUE(test::iterate_main_context_until([&] { return clicked.size() == 2; }, 5s));
  EXPECT_EQ(clicked, (std::vector<std::string>{"quit", "settings"}));

  EXPECT_EQ(bus->text_property("Title").value(), "베코라");
  EXPECT_EQ(bus->text_property("Status").value(), "Active");
  // The icon is a PNG in a private theme folder, named after its pixels.
  const fs::path folder = bus->text_property("IconThemePath").value();
  const std::string icon_name = bus->text_property("IconName").value();
  const fs::path png = folder / (icon_name + ".png");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(pixbuf, nullptr) << png;
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 22);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  EXPECT_EQ(gdk_pixbuf_get_pixels(pixbuf)[0], 255);
  g_object_unref(pixbuf);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Every start writes its icon, and the process never cleans up after itself: the same icon
// must come back to the same file, and another icon must not reuse a name a host has cached.
TEST_F(TrayIcon, TheSameIconKeepsOneFileAndAnotherGetsItsOwnName) {
  std::vector<std::string> clicked;
  const auto icon_of = [&](const std::string& id, RgbaImage image) -> std::pair<fs::path, std::string> {
    auto options = this->options(unique_id(id), &clicked);
    options.icon = std::move(image);
    auto tray = create_tray(std::move(options));
    EXPECT_TRUE(tray);
    auto bus = test::TrayOnBus::find(getpid(), unique_id(id));
    EXPECT_TRUE(bus);
    if (!tray || !bus) return {};
    return {bus->text_property("IconThemePath").value(), bus->text_property("IconName").value()};
  };
  const auto first = icon_of("first", red_square(22));
  const auto again = icon_of("again", red_square(22));
  RgbaImage other = red_square(22);
  other.pixels[0] = 0;
  const auto changed = icon_of("changed", other);

  EXPECT_EQ(first, again);
  EXPECT_EQ(changed.first, first.first);
  EXPECT_NE(changed.second, first.second);
  EXPECT_TRUE(fs::exists(first.first / (first.second + ".png")));
  EXPECT_TRUE(fs::exists(changed.first / (changed.second + ".png")));
}

TEST_F(TrayIcon, WithoutAUsableIconItShowsAThemedOne) {
  RgbaImage wrong_size = red_square(16);
  wrong_size.pixels.pop_back();
  const std::pair<const char*, std::optional<RgbaImage>> cases[] = {
      {"none", std::nullopt},
      {"short", wrong_size},
      {"empty", RgbaImage{}},
  };
  for (const auto& [name, icon] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::string> clicked;
    auto options = this->options(unique_id(name), &clicked);
    options.icon = icon;
    auto tray = create_tray(std::move(options));
    ASSERT_TRUE(tray) << tray.error().full_text();
    auto bus = test::TrayOnBus::find(getpid(), unique_id(name));
    ASSERT_TRUE(bus) << bus.error().full_text();
    EXPECT_EQ(bus->text_property("IconName").value(), "application-x-executable");
  }
}

// The status icons the tray library falls back to when no StatusNotifier host runs: on X11
// each is a toplevel of GTK's own tray-icon type.
std::size_t fallback_icons() {
  std::size_t count = 0;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(w->data), "GtkTrayIcon") == 0) ++count;
  }
  g_list_free(windows);
  return count;
}

// A panel may be missing, present, or go away (restart) while the icon is shown; the menu
// works in each case, and the icon ends without touching memory it doesn't own.
TEST_F(TrayIcon, WorksWithAndWithoutAStatusNotifierHost) {
  enum class Host { none, present, leaves };
  const std::pair<const char*, Host> cases[] = {
      {"nohost", Host::none}, {"host", Host::present}, {"hostleaves", Host::leaves}};
  for (const auto& [name, host] : cases) {
    SCOPED_TRACE(name);
    std::unique_ptr<test::StatusNotifierWatcher> watcher;
    if (host != Host::none) {
      auto started = test::StatusNotifierWatcher::start();
      ASSERT_TRUE(started) << started.error().full_text();
      watcher = std::move(*started);
    }
    const std::size_t icons_before = fallback_icons();
    std::vector<std::string> clicked;
    auto options = this->options(unique_id(name), &clicked);
    options.icon = red_square(22);
    auto tray = create_tray(std::move(options));
    ASSERT_TRUE(tray) << tray.error().full_text();
    auto bus = test::TrayOnBus::find(getpid(), unique_id(name));
    ASSERT_TRUE(bus) << bus.error().full_text();

    if (watcher) {
      EXPECT_TRUE(test::iterate_main_context_until([&] { return !watcher->registered_items().empty(); }, 5s));
      EXPECT_EQ(fallback_icons(), icons_before) << "a registered item needs no status icon";
    }
    if (host == Host::leaves) watcher.reset();
    if (host != Host::present) {
      EXPECT_TRUE(test::iterate_main_context_until([&] { return fallback_icons() > icons_before; }, 5s))
          << "without a host the tray falls back to a status icon";
    }

    ASSERT_TRUE(bus->click_label("설정"));
    ASSERT_TRUE(bus->click_label("종료"));
    EXPECT_TRUE(test::iterate_main_context_until([&] { return clicked.size() == 2; }, 5s));
    EXPECT_EQ(clicked, (std::vector<std::string>{"settings", "quit"}));
    EXPECT_EQ(bus->text_property("Title").value(), "베코라");

    tray->reset();
    // What the library and the bus still had queued for the icon runs after it is gone.
    test::iterate_main_context_until([] { return false; }, 200ms);
    EXPECT_EQ(fallback_icons(), icons_before) << "the status icon goes with the tray";
  }
}

TEST_F(TrayIcon, NeedsAnId) {
  std::vector<std::string> clicked;
  auto tray = create_tray(options("", &clicked));
  ASSERT_FALSE(tray);
  EXPECT_EQ(tray.error().message(), "the tray icon needs an id");
}

}  // namespace
}  // namespace vekora::platform
