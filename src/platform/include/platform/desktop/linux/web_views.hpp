// The boundary between the GTK desktop and its web views. The web views (WebKitGTK and the page
// scheme) live in a module of their own, loaded with the first window, so that a program that
// only sits in the tray never loads WebKit, JavaScriptCore and what they link (GStreamer, GL,
// speech synthesis). Only virtual calls and header code cross it: neither side needs the
// other's symbols. Internal to platform/desktop/linux.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/linux/main_queue.hpp"

namespace vekora::platform::linux_desktop {

// What the web views need from the desktop holding them.
class WebHost : public DesktopApp {
 public:
  virtual WebContent& content() = 0;
  virtual const std::shared_ptr<MainQueue>& shared_queue() const = 0;
  // Main thread.
  virtual void window_event(Window& window, WindowEvent& event) = 0;
  virtual void forget_window(const std::string& label) = 0;
};

// A toplevel window holding one web view of the embedded page.
class PageWindow : public Window, public PageEndpoint {
 public:
  // Main thread.
  virtual void run_script(const std::string& script) = 0;
  virtual void destroy() = 0;
};

// The web context of one desktop and the windows made in it; released on the main thread.
class WebViews {
 public:
  virtual ~WebViews() = default;
  // Main thread.
  virtual std::shared_ptr<PageWindow> create_window(const std::shared_ptr<WebHost>& host,
                                                    const WindowOptions& options) = 0;
};

// The module's one entry point: the web views of a desktop, on the main thread.
using MakeWebViews = WebViews* (*)(WebHost& host);
inline constexpr char MAKE_WEB_VIEWS[] = "vekora_make_web_views";

}  // namespace vekora::platform::linux_desktop
