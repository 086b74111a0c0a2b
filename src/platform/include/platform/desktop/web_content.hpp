// What the program puts into its web views, as the desktop sees it.
//
// The desktop owns the web views and their transport (the custom URI scheme, the script
// message handler, running script in a page); the program supplies the content through this
// interface: the page's files, the script injected at document start, the handling of the
// messages that script posts, the script that delivers an event, and the navigation rule.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/desktop/window.hpp"

namespace vekora::platform {

class Desktop;

// Pages are served from this scheme and origin: "index.html?overlay=1" loads
// "vekora://localhost/index.html?overlay=1".
inline constexpr std::string_view PAGE_SCHEME = "vekora";
inline constexpr std::string_view PAGE_ORIGIN = "vekora://localhost";
// The name under which the injected script posts its messages
// (window.webkit.messageHandlers.vekora).
inline constexpr std::string_view PAGE_MESSAGE_HANDLER = "vekora";
// The event a page gets when its own window has moved; payload {"x":…,"y":…} in physical
// pixels. Delivered to that window's page only.
inline constexpr std::string_view WINDOW_MOVED_EVENT = "vekora://window-moved";

struct WebAsset {
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// One web view as the content sees it.
class PageEndpoint {
 public:
  virtual ~PageEndpoint() = default;
  virtual const std::string& window_label() const = 0;
  // The window hosting the page; none once it is gone.
  virtual std::shared_ptr<Window> window() = 0;
  // Runs script in the page; callable from any thread, dropped when the page is gone.
  virtual void evaluate(std::string script) = 0;
};

// A navigation the page asks for, with what the desktop knows of its cause.
struct NavigationRequest {
  std::string url;
  bool new_window = false;    // the page asked for another window (a link target, window.open)
  std::string target;         // the frame name asked for ("_blank")
  bool link_click = false;    // caused by a click on a link
  unsigned mouse_button = 0;  // 1 left, 2 middle, 3 right; 0 when not a mouse click
  bool alt = false;
  bool meta = false;
  bool ctrl = false;
  bool shift = false;
};

enum class NavigationDecision {
  Allow,           // load it in the web view
  OpenExternally,  // hand the URL to the default handler instead
  Refuse,          // do nothing
};

class WebContent {
 public:
  virtual ~WebContent() = default;

  // Injected at document start into the top frame of every page.
  virtual const std::string& init_script() const = 0;
  // The file for a request path ("/index.html"; the query is not part of it).
  virtual Result<WebAsset> load(std::string_view path) const = 0;
  // A message the injected script posted (the text is not trusted: it is parsed, never run).
  // Called on the main thread, only for pages of PAGE_ORIGIN.
  virtual void on_message(const std::shared_ptr<Desktop>& app, const std::shared_ptr<PageEndpoint>& from,
                          std::string_view text) = 0;
  // The script that delivers an event with its payload (JSON text) to a page.
  virtual std::string event_script(std::string_view event, std::string_view payload_json) const = 0;
  virtual NavigationDecision decide_navigation(const NavigationRequest& request) const = 0;
};

}  // namespace vekora::platform
