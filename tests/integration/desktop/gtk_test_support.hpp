// Driving the real GTK desktop from a test on the main thread: pumping the main loop, running
// script in a page, and reading what the X server and the window manager see.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vekora::test {

// Runs the default main context until cond holds or the time is up; the result of cond.
bool pump_until(const std::function<bool()>& cond,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main context for a while.
void pump_for(std::chrono::milliseconds duration);

// The toplevel with this title, if any.
GtkWindow* toplevel_titled(const std::string& title);
WebKitWebView* web_view_of(GtkWindow* window);

// Runs body as an async function in the page and gives its value as JSON text (none on a
// script error).
std::optional<std::string> run_in_page(WebKitWebView* view, const std::string& body);
// Waits until the expression (in the page) gives a truthy value.
bool page_until(WebKitWebView* view, const std::string& expression);

// The X window behind a toplevel, and what the X server knows of it.
unsigned long xid_of(GtkWindow* window);
unsigned long active_window();  // _NET_ACTIVE_WINDOW, 0 when none
std::vector<std::string> net_wm_state(unsigned long xid);
std::string wm_name(unsigned long xid);
struct SizeHints {
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
std::optional<SizeHints> size_hints(unsigned long xid);
// The client area's size as the X server has it.
std::pair<int, int> client_size(unsigned long xid);
int visual_depth(unsigned long xid);
bool is_viewable(unsigned long xid);
// Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
void send_delete_request(unsigned long xid);

// A real left click (XTest) at a point of the window's client area, with Ctrl held when asked.
void click_at(unsigned long xid, int x, int y, bool ctrl = false);

// Destroys every toplevel (the windows of the desktop forget themselves).
void destroy_all_toplevels();

}  // namespace vekora::test
