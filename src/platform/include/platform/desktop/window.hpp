// A native window hosting a web view of the embedded page.
//
// Every operation may be called from any thread: off the main thread it is carried out there
// and the caller waits for its answer; on the main thread it runs at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vekora::platform {

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  PhysicalPosition position;  // on the desktop
  PhysicalSize size;
  double scale_factor = 1.0;
};

// How a window is built. Sizes are logical pixels of the inner (content) area.
struct WindowOptions {
  std::string label;
  std::string url;  // a page of the embedded assets, e.g. "index.html?overlay=1"
  std::string title;
  LogicalSize inner_size{800, 600};
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focused = true;    // takes the keyboard focus when shown first
  bool focusable = true;  // may become the active window at all
  // Whenever shown, kept inside its monitor's work area: shorter or narrower than its inner size
  // (as built or last set) where that doesn't fit, so the page scrolls, and moved where it
  // would stick out.
  bool within_work_area = false;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() = 0;

  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Status set_position(LogicalPosition position) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Status set_size(LogicalSize size) = 0;
  virtual Result<double> scale_factor() = 0;
  // The monitor the window is on; none when it can't be told.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;

  // Starts moving the window with the mouse until the button is released; nothing when the
  // button is already up (the press that asked for it was a click).
  virtual Status start_dragging() = 0;
};

// What the window-event handler is told about.
struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Unfocused };
  Kind kind;
  // For CloseRequested: set to keep the window (the handler usually hides it instead).
  bool prevent_close = false;
};

}  // namespace vekora::platform
