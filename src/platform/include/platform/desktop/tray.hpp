// The tray icon with its menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vekora::platform {

// Straight RGBA pixels, rows top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TrayOptions {
  std::string id;                  // names the item on the bus: /org/ayatana/NotificationItem/<id>
  std::string tooltip;             // also the item's title
  std::vector<TrayMenuItem> menu;  // in display order, all enabled
  std::optional<RgbaImage> icon;   // none, or one that can't be converted: a themed icon
  // Runs on the main thread with the id of the clicked item.
  std::function<void(const std::string& item_id)> on_menu_event;
};

// The icon stays in the tray until the object is destroyed.
class Tray {
 public:
  virtual ~Tray() = default;
};

// On the main thread, after the toolkit is initialised.
Result<std::unique_ptr<Tray>> create_tray(TrayOptions options);

}  // namespace vekora::platform
