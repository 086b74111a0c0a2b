// The tray icon as a StatusNotifier item (libayatana-appindicator3), which falls back to an
// XEmbed status icon when no StatusNotifier host runs.
//
// The library has a title but no tooltip: the tooltip becomes the item's title and its icon's
// description, which hosts show on hover and read out. The XEmbed status icon it falls back to
// is reachable only from a subclass of the library's type, whose layout is the library's own,
// so that icon keeps the title alone.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/tray.hpp"

namespace vekora::platform {
namespace {

// Shown when the program gives no icon, or its icon can't be written.
constexpr const char* FALLBACK_ICON_NAME = "application-x-executable";

struct MenuEntry {
  std::string id;
  std::shared_ptr<std::function<void(const std::string&)>> on_menu_event;
};

// The indicator names its icon; the host finds it in a theme folder. The icon goes as a PNG
// into one folder of the user's, named after its pixels: the process ends without cleaning up
// (quit, restart), so a start rewrites the same file instead of leaving a new one behind, and
// a changed icon gets a new name that no host has cached.
struct IconFile {
  std::string folder;
  std::string name;
};

// The folder, made private to the user; none when the path is taken by anything else.
std::optional<std::string> icon_folder() {
  std::string folder = std::string(g_get_user_runtime_dir()) + "/vekora-tray";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return std::nullopt;
  return folder;
}

std::optional<IconFile> write_icon(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return std::nullopt;
  }
  auto folder = icon_folder();
  if (!folder) return std::nullopt;

  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  gchar* png = nullptr;
  gsize png_size = 0;
  const gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) return std::nullopt;

  gchar* digest =
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(png), png_size);
  IconFile icon{*folder, "vekora-" + std::string(digest, 16)};
  g_free(digest);
  // Written to a temporary file and renamed: a host reading it never sees half an icon.
  const std::string path = icon.folder + "/" + icon.name + ".png";
  const gboolean saved = g_file_set_contents(path.c_str(), png, static_cast<gssize>(png_size), nullptr);
  g_free(png);
  if (!saved) return std::nullopt;
  return icon;
}

// The library's fallback status icon looks the item's theme folder up in the default icon
// theme's search path, and when the folder is missing it reads on past the end of that list
// before adding it. With the folder already in the path the search stops at it; the status icon
// then finds the icon there as a host does.
void add_to_icon_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder == paths[i];
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

class AppIndicatorTray final : public Tray {
 public:
  explicit AppIndicatorTray(TrayOptions options) {
    auto on_menu_event =
        std::make_shared<std::function<void(const std::string&)>>(std::move(options.on_menu_event));
    if (options.icon) icon_ = write_icon(*options.icon);
    const std::string icon_name = icon_ ? icon_->name : FALLBACK_ICON_NAME;

    indicator_ =
        app_indicator_new(options.id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (icon_) {
      add_to_icon_search_path(icon_->folder);
      app_indicator_set_icon_theme_path(indicator_, icon_->folder.c_str());
    }
    app_indicator_set_icon_full(indicator_, icon_name.c_str(), options.tooltip.c_str());
    app_indicator_set_title(indicator_, options.tooltip.c_str());

    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    entries_.reserve(options.menu.size());
    for (const auto& item : options.menu) {
      auto& entry = entries_.emplace_back(std::make_unique<MenuEntry>(MenuEntry{item.id, on_menu_event}));
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      g_signal_connect(widget, "activate", G_CALLBACK(&AppIndicatorTray::on_activate), entry.get());
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~AppIndicatorTray() override {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }

 private:
  static void on_activate(GtkMenuItem*, gpointer data) {
    const auto* entry = static_cast<const MenuEntry*>(data);
    // A copy: the handler may drop the tray.
    const auto on_menu_event = entry->on_menu_event;
    const std::string id = entry->id;
    if (*on_menu_event) (*on_menu_event)(id);
  }

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::optional<IconFile> icon_;
  std::vector<std::unique_ptr<MenuEntry>> entries_;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(TrayOptions options) {
  if (options.id.empty()) return fail(Error("the tray icon needs an id"));
  if (gdk_display_get_default() == nullptr) {
    return fail(Error("the tray icon can't be shown: the toolkit has no display (not initialised?)"));
  }
  return std::unique_ptr<Tray>(std::make_unique<AppIndicatorTray>(std::move(options)));
}

}  // namespace vekora::platform
