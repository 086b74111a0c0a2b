/*
 * Lets a test on the GTK main thread drive the real desktop and read back what the X server holds.
 * pump_until is the core: it runs the default main context without blocking until a condition
 * holds or a deadline passes. pump_for, run_in_page, page_until, click_at and
 * destroy_all_toplevels are all built on it, so GTK and WebKit callbacks are only dispatched while
 * one of them is running. The X queries use their own Display connection, opened once on first use
 * and separate from GDK's, and take the XIDs that xid_of returns.
 */
#include "gtk_test_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <thread>

namespace vekora::test {

namespace {

// The function-local static opens the connection on the first call and keeps it for the rest of
// the process; later calls get the same pointer.
Display* own_display() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

}  // namespace

bool pump_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so a condition that already holds returns true
  // even with a zero timeout.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // With may_block FALSE the iteration returns false when nothing was dispatched; the 2 ms sleep
    // then stops a busy spin while keeping reaction time short.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The condition itself ends the wait after duration. The extra second stops pump_until's own
  // deadline from firing first: for 50 ms, the condition turns true at +50 ms and the timeout
  // would only hit at +1050 ms.
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, duration + std::chrono::seconds(1));
}

GtkWindow* toplevel_titled(const std::string& title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    // The loop does not break, so if several toplevels share the title, the last one in the list
    // is returned.
    if (t && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

WebKitWebView* web_view_of(GtkWindow* window) {
  // Only the window's direct child is checked; a web view nested inside another container gives
  // nullptr.
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

std::optional<std::string> run_in_page(WebKitWebView* view, const std::string& body) {
  struct Answer {
    bool done = false;
    std::optional<std::string> json;
  } answer;
  // Length -1 means body is NUL-terminated; the four nullptrs are no arguments, the default world,
  // no source URI and no cancellable.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* a = static_cast<Answer*>(p);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* json = jsc_value_to_json(value, 0);
          // When jsc_value_to_json yields no text, the literal undefined is stored, so a function
          // returning nothing still counts as a result rather than an error.
          a->json = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          // On a script error json stays empty, which the caller sees as nullopt; the error text
          // is dropped.
          if (error) g_error_free(error);
        }
        a->done = true;
      },
      &answer);
  pump_until([&] { return answer.done; });
  return answer.json;
}

bool page_until(WebKitWebView* view, const std::string& expression) {
  return pump_until([&] {
    // The try/catch turns a throw, for example a name that is not yet defined, into false instead
    // of a script error. The !! makes the result exactly true or false, whose JSON text is "true".
    // Each poll is a full async call, nested inside the outer pump_until.
    auto v = run_in_page(view, "try { return !!(" + expression + "); } catch (e) { return false; }");
    return v && *v == "true";
  });
}

unsigned long xid_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Returns 0 until the widget is realized and has a GdkWindow.
  return gdk ? gdk_x11_window_get_xid(gdk) : 0;
}

unsigned long active_window() {
  Display* d = own_display();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long xid = 0;
  // Asks for one 32-bit item of the root window's property. Xlib hands format-32 data back as
  // longs, hence the unsigned long read. If the property is absent, xid stays 0.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1) {
    xid = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return xid;
}

std::vector<std::string> net_wm_state(unsigned long xid) {
  Display* d = own_display();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> states;
  // Reads at most 64 atoms, in 32-bit units from offset 0; any atoms beyond that are left out of
  // the result.
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(d, atoms[i]);
      states.emplace_back(name);
      XFree(name);
    }
  }
  if (data) XFree(data);
  return states;
}

std::string wm_name(unsigned long xid) {
  Display* d = own_display();
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Length 1024 is in 32-bit units, so up to 4096 bytes. For 8-bit data count is a byte count, so
  // assign copies exactly the name, without relying on a terminator.
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return name;
}

std::optional<SizeHints> size_hints(unsigned long xid) {
  XSizeHints hints;
  long supplied = 0;
  // A zero status means the window has no usable WM_NORMAL_HINTS. A bound that is not flagged
  // stays 0 in SizeHints: a window with only PMinSize set reports a maximum of 0×0.
  if (!XGetWMNormalHints(own_display(), xid, &hints, &supplied)) return std::nullopt;
  SizeHints h;
  if (hints.flags & PMinSize) h.min_width = hints.min_width, h.min_height = hints.min_height;
  if (hints.flags & PMaxSize) h.max_width = hints.max_width, h.max_height = hints.max_height;
  return h;
}

std::pair<int, int> client_size(unsigned long xid) {
  XWindowAttributes a;
  XGetWindowAttributes(own_display(), xid, &a);
  // The attributes describe the client X window itself, so any frame a window manager draws around
  // it is not counted.
  return {a.width, a.height};
}

int visual_depth(unsigned long xid) {
  XWindowAttributes a;
  XGetWindowAttributes(own_display(), xid, &a);
  return a.depth;
}

bool is_viewable(unsigned long xid) {
  XWindowAttributes a;
  XGetWindowAttributes(own_display(), xid, &a);
  // IsViewable needs the window and all its ancestors to be mapped; a mapped window under an
  // unmapped parent reports IsUnviewable.
  return a.map_state == IsViewable;
}

void send_delete_request(unsigned long xid) {
  Display* d = own_display();
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW in l[0] is the ICCCM close request.
  // GTK turns it into delete-event, so the application's own close handling runs.
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, xid, False, NoEventMask, &e);
  // No reply is awaited, so the request is flushed explicitly rather than left in Xlib's output
  // buffer.
  XFlush(d);
}

void click_at(unsigned long xid, int x, int y, bool ctrl) {
  Display* d = own_display();
  int root_x = 0, root_y = 0;
  Window child;
  // XTestFakeMotionEvent with screen -1 takes absolute coordinates on the current screen, so the
  // client-area point is first translated to root coordinates.
  XTranslateCoordinates(d, xid, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  // Each step reaches the server, and the toolkit, before the next.
  const auto step = [&] {
    XSync(d, False);
    pump_for(std::chrono::milliseconds(60));
  };
  XTestFakeMotionEvent(d, -1, root_x, root_y, CurrentTime);
  step();
  // The comma operator ties the step to the key event, so both run only when ctrl is set. Ctrl is
  // pressed before the button and released after it, so the button events carry the modifier in
  // their state.
  if (ctrl) XTestFakeKeyEvent(d, control, True, CurrentTime), step();
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  step();
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  step();
  if (ctrl) XTestFakeKeyEvent(d, control, False, CurrentTime), step();
}

void destroy_all_toplevels() {
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    // Only GTK_WINDOW_TOPLEVEL windows are destroyed; popups such as menus and tooltips in the
    // list are left alone.
    if (gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_TOPLEVEL)
      gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  g_list_free(all);
  // Gives destroy handlers and the resulting unmaps a chance to run before the next test starts.
  pump_for(std::chrono::milliseconds(50));
}

}  // namespace vekora::test
