// Creating the desktop and running its main loop: what the program's entry needs beyond
// the application handle.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/desktop/tray.hpp"
#include "platform/desktop/web_content.hpp"

namespace vekora::platform {

// Told about every event of every window, on the main thread.
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using UrlOpener = std::function<Status(std::string_view url)>;
using TrayFactory = std::function<Result<std::unique_ptr<Tray>>(TrayOptions options)>;

// The collaborators of the desktop; the references must outlive it.
struct DesktopParts {
  rt::Runtime& runtime;
  GlobalShortcuts& shortcuts;
  std::shared_ptr<WebContent> content;
  WindowEventHandler on_window_event;
  UrlOpener open_url;
  TrayFactory make_tray;
  std::optional<RgbaImage> window_icon;  // the default icon of every window
  std::string program_name = "vekora";   // the window class and the web views' data folder name
};

class DesktopApp : public Desktop {
 public:
  // Runs the main loop on the calling thread (the one that created the desktop) until
  // exit(code); on_ready runs once inside the loop before anything else. Returns the code.
  virtual int run(std::function<void()> on_ready) = 0;
};

// Initialises the toolkit on the calling thread, which becomes the main thread. Fails when
// there is no display.
Result<std::shared_ptr<DesktopApp>> create_desktop(DesktopParts parts);

}  // namespace vekora::platform
