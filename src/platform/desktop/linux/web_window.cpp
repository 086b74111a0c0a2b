/*
 * Implements a top-level GTK window that holds one WebKit view, which loads a page under
 * PAGE_ORIGIN. create builds the window, its view, a content manager carrying the host's init
 * script, and the signal connections. The GTK and WebKit handlers pass window events, navigation
 * decisions and page messages to the WebHost, which is held only weakly. Most public calls run on
 * the main thread through on_main. on_destroy clears window_, view_ and content_manager_, so any
 * later call fails with window_gone. Positions and sizes are reported in physical pixels by
 * multiplying GTK's units by the widget's integer scale factor.
 */
#include <cmath>

#include "core/json.hpp"
#include "linux/gdk_monitor.hpp"
#include "linux/web_window.hpp"
#include "platform/desktop/work_area_fit.hpp"

// Last: Xlib defines Status as a macro.
#include <gdk/gdkx.h>
#undef Status

namespace vekora::platform::linux_desktop {

namespace {

// This is what every on_main call returns once on_destroy has set window_ to null.
Error window_gone() { return Error("the window was destroyed"); }

// Rounds half away from zero before narrowing, so 799.5 gives 800 and -2.5 gives -3.
int to_int(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Only stores the members; create builds the widgets. The host is held weakly, so a window never
// keeps the desktop alive.
WebWindow::WebWindow(std::weak_ptr<WebHost> desktop, std::shared_ptr<MainQueue> queue, std::string label)
    : desktop_(std::move(desktop)), queue_(std::move(queue)), label_(std::move(label)) {}

WebWindow::~WebWindow() = default;

template <class F>
auto WebWindow::on_main(F f) -> std::invoke_result_t<F> {
  // The lambda holds a strong reference, so the window outlives the queued call. window_ is
  // checked on the main thread itself, so a window destroyed between posting and running yields
  // window_gone. f's result type must accept fail(...).
  return queue_->call([self = shared_from_this(), f = std::move(f)]() -> std::invoke_result_t<F> {
    if (!self->window_) return fail(window_gone());
    return f();
  });
}

std::shared_ptr<WebWindow> WebWindow::create(const std::shared_ptr<WebHost>& desktop,
                                             WebKitWebContext* context, WebKitWebView* related,
                                             const WindowOptions& o) {
  // The shared_ptr exists before any signal is connected, because the handlers call
  // shared_from_this.
  std::shared_ptr<WebWindow> self(new WebWindow(desktop, desktop->shared_queue(), o.label));
  self->resizable_ = o.resizable;
  self->within_work_area_ = o.within_work_area;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  self->window_ = GTK_WIDGET(window);
  gtk_window_set_title(window, o.title.c_str());
  // The window manager draws the frame; an undecorated window gets no shadow from it, so
  // `shadow` needs nothing here.
  gtk_window_set_decorated(window, o.decorations);
  gtk_window_set_keep_above(window, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, o.skip_taskbar);
  // skip_taskbar also keeps the window out of pagers.
  gtk_window_set_skip_pager_hint(window, o.skip_taskbar);
  if (!o.focusable) {
    // Never the active window, not when mapped and not when clicked, so the keyboard focus stays
    // in the application the user works in.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  } else if (!o.focused) {
    gtk_window_set_focus_on_map(window, FALSE);
  }
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(self->window_);
    // Only a screen with an RGBA visual (a compositing one) gets real transparency; otherwise the
    // window keeps the default visual. app_paintable stops GTK from filling the background over
    // the page.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(self->window_, rgba);
    gtk_widget_set_app_paintable(self->window_, TRUE);
  }

  WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
  // Owned by the window until on_destroy unrefs it.
  self->content_manager_ = content_manager;
  // The script is injected in the top frame only, at document start, so it runs before any of the
  // page's own scripts.
  WebKitUserScript* script =
      webkit_user_script_new(desktop->content().init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
  // With a related view only the web process is shared (and the context, which may then not be
  // named as well): each view keeps a content manager of its own, by which its page's messages
  // tell their window.
  //
  // An opaque page draws without GL compositing: the settings window's GL layers held about
  // 100 MiB of the web process with software GL. A transparent one keeps it, because WebKit's
  // other painting lays each translucent update over the pixels that were there (a new label
  // over the old one stays readable under it).
  WebKitSettings* settings = webkit_settings_new();
  if (!o.transparent) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // A view gets either related-view or web-context, never both.
  self->view_ =
      WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                             settings, "user-content-manager", content_manager, nullptr)
                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                             settings, "user-content-manager", content_manager, nullptr));
  g_object_unref(settings);
  if (o.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    // A clear background lets the RGBA visual show through wherever the page doesn't paint.
    webkit_web_view_set_background_color(self->view_, &clear);
  }
  const int width = to_int(o.inner_size.width), height = to_int(o.inner_size.height);
  // Remembered so that keep_in_work_area can restore this size when a monitor is large enough.
  self->wanted_size_ = {width, height};
  if (o.resizable) {
    gtk_window_set_default_size(window, width, height);
  } else {
    // A window the user can't resize takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(self->view_), width, height);
  }
  gtk_window_set_resizable(window, o.resizable);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));
  gtk_widget_show(GTK_WIDGET(self->view_));
  if (!o.focusable) gtk_widget_set_can_focus(GTK_WIDGET(self->view_), FALSE);

  // Signals are connected before the load starts, so the first navigation already goes through
  // on_decide_policy.
  self->connect_signals(content_manager);
  // One leading slash is dropped: "/settings.html" and "settings.html" both load PAGE_ORIGIN +
  // "/settings.html".
  const std::string page(o.url.starts_with('/') ? o.url.substr(1) : o.url);
  webkit_web_view_load_uri(self->view_, (std::string(PAGE_ORIGIN) + "/" + page).c_str());
  // The view is already shown, so a later show() maps the window and its content together.
  if (o.visible) gtk_widget_show(self->window_);
  return self;
}

void WebWindow::connect_signals(WebKitUserContentManager* content_manager) {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  // Only windows asked to stay within the work area are fitted when they map.
  if (within_work_area_) g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // Connected before the handler is registered, so no message is missed.
  const std::string handler(PAGE_MESSAGE_HANDLER);
  g_signal_connect(content_manager, ("script-message-received::" + handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_manager, handler.c_str());
}

// Does nothing once destroyed; the destroy signal runs on_destroy synchronously.
void WebWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);  // on_destroy clears the pointers
}

// If the desktop is gone, no event is sent and prevent_close stays as the caller set it (false
// from on_delete).
void WebWindow::window_event(WindowEvent::Kind kind, bool* prevent_close) {
  auto desktop = desktop_.lock();
  if (!desktop) return;
  auto keep = shared_from_this();  // the handler may drop the desktop's reference
  WindowEvent event{kind};
  desktop->window_event(*this, event);
  if (prevent_close) *prevent_close = event.prevent_close;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  bool prevent = false;
  static_cast<WebWindow*>(p)->window_event(WindowEvent::Kind::CloseRequested, &prevent);
  return prevent ? TRUE : FALSE;  // TRUE keeps the window
}

// keep holds the window for the rest of the handler, since forget_window may drop the desktop's
// last reference. The page-message handlers for this window are removed before the manager is
// released, so no message reaches the cleared window. The nulled pointers make every later on_main
// call fail.
void WebWindow::on_destroy(GtkWidget*, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  auto keep = self->shared_from_this();
  g_signal_handlers_disconnect_by_data(self->content_manager_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  g_object_unref(self->content_manager_);
  self->content_manager_ = nullptr;
  if (auto desktop = self->desktop_.lock()) desktop->forget_window(self->label_);
}

PhysicalPosition WebWindow::position_now() const {
  // Scale 2 with a frame at (100, 50) reports (200, 100).
  const int scale = gtk_widget_get_scale_factor(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A mapped window reports the corner of its frame, including the window manager's decorations.
  // Otherwise GTK's own notion of the position is used.
  if (gdk && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return {frame.x * scale, frame.y * scale};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x * scale, y * scale};
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  const PhysicalPosition now = self->position_now();
  // The first configure event always counts as a move, because last_position_ starts empty.
  if (!self->last_position_ || self->last_position_->x != now.x || self->last_position_->y != now.y) {
    self->last_position_ = now;
    self->window_event(WindowEvent::Kind::Moved);
    if (auto desktop = self->desktop_.lock()) {
      // Two numbers, no text to mend: the core's JSON helpers are not linked into this module.
      Json payload = {{"x", now.x}, {"y", now.y}};
      // Besides the host's Moved event, the page gets the new physical position as a script event.
      self->run_script(desktop->content().event_script(WINDOW_MOVED_EVENT, payload.dump()));
    }
  }
  // The size in the configure event is the window's own size in GTK units, not scaled and without
  // the frame. Resized carries no numbers and isn't sent to the page.
  const std::pair<int, int> size{e->width, e->height};
  if (self->last_size_ != size) {
    self->last_size_ = size;
    self->window_event(WindowEvent::Kind::Resized);
  }
  // FALSE lets GTK's default configure handling run as well.
  return FALSE;
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer p) {
  static_cast<WebWindow*>(p)->keep_in_work_area();
  return FALSE;
}

// Once mapped the window manager has placed it and framed it, so both are known here.
void WebWindow::keep_in_work_area() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // A window without a GdkWindow or a monitor is left where it is.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
  if (!monitor) return;
  GdkRectangle area, frame;
  gdk_monitor_get_workarea(monitor, &area);
  gdk_window_get_frame_extents(gdk, &frame);
  // The inner size is passed next to the frame, so the fit can allow for the decorations.
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  const WorkAreaFit fit =
      fit_to_work_area({frame.x, frame.y, frame.width, frame.height}, width, height, wanted_size_.first,
                       wanted_size_.second, {area.x, area.y, area.width, area.height});
  // The wanted size stays: a larger monitor gives the window its size back.
  if (fit.inner_width != width || fit.inner_height != height)
    resize_content(fit.inner_width, fit.inner_height);
  if (fit.frame_x != frame.x || fit.frame_y != frame.y) {
    // Moves the window only when the fit changed its corner.
    gtk_window_move(GTK_WINDOW(window_), fit.frame_x, fit.frame_y);  // the frame's corner
  }
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer p) {
  static_cast<WebWindow*>(p)->window_event(WindowEvent::Kind::Focused);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer p) {
  static_cast<WebWindow*>(p)->window_event(WindowEvent::Kind::Unfocused);
  return FALSE;
}

// Both in-page navigations and requests for new windows are put to the host. Responses keep
// WebKit's default.
gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer p) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: the default
  }
  auto* self = static_cast<WebWindow*>(p);
  auto desktop = self->desktop_.lock();
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  NavigationRequest r;
  // A request without a URI is judged as an empty URL.
  r.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  r.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // The frame name is the link's target, such as the one a new-window request names.
  if (const char* frame = webkit_navigation_action_get_frame_name(action)) r.target = frame;
  r.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  r.mouse_button = webkit_navigation_action_get_mouse_button(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  r.alt = modifiers & GDK_MOD1_MASK;
  r.meta = modifiers & (GDK_META_MASK | GDK_SUPER_MASK);
  r.ctrl = modifiers & GDK_CONTROL_MASK;
  r.shift = modifiers & GDK_SHIFT_MASK;
  const NavigationDecision verdict =
      desktop ? desktop->content().decide_navigation(r) : NavigationDecision::Refuse;
  if (verdict == NavigationDecision::Allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    if (verdict == NavigationDecision::OpenExternally)
      (void)desktop->open_url(r.url);  // a failure is not shown
  }
  // TRUE tells WebKit the decision has been made here.
  return TRUE;
}

void WebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
  auto* self = static_cast<WebWindow*>(p);
  auto desktop = self->desktop_.lock();
  if (!desktop || !self->view_) return;
  // Only the program's own pages may call.
  const char* uri = webkit_web_view_get_uri(self->view_);
  // The check is against the view's current URI, so a view that navigated elsewhere delivers
  // nothing.
  if (!uri || !std::string_view(uri).starts_with(std::string(PAGE_ORIGIN) + "/")) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only string messages are passed on; any other value is dropped silently.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  desktop->content().on_message(desktop, self->shared_from_this(), message);
}

// Fire and forget: there is no completion callback, and nothing runs once the view is gone.
void WebWindow::run_script(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// This doesn't wait for the script. Off the main thread it is posted with a strong reference, and
// run_script's view_ check then drops it if the window was destroyed in the meantime.
void WebWindow::evaluate(std::string script) {
  if (queue_->is_main_thread()) {
    run_script(script);
    return;
  }
  queue_->post([self = shared_from_this(), script = std::move(script)] { self->run_script(script); });
}

Status WebWindow::show() {
  return on_main([this]() -> Status {
    gtk_widget_show(window_);
    return {};
  });
}

Status WebWindow::hide() {
  return on_main([this]() -> Status {
    gtk_widget_hide(window_);
    return {};
  });
}

Status WebWindow::unminimize() {
  return on_main([this]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Status WebWindow::set_focus() {
  return on_main([this]() -> Status {
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // On X11 the server's current time is passed, so the window manager doesn't treat the request
    // as stale. Elsewhere GDK_CURRENT_TIME is used.
    if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    return {};
  });
}

Result<bool> WebWindow::is_visible() {
  return on_main([this]() -> Result<bool> { return static_cast<bool>(gtk_widget_get_visible(window_)); });
}

Result<PhysicalPosition> WebWindow::outer_position() {
  return on_main([this]() -> Result<PhysicalPosition> { return position_now(); });
}

Status WebWindow::set_position(LogicalPosition position) {
  return on_main([this, position]() -> Status {
    // The logical numbers go to gtk_window_move only rounded, with no scale factor applied, unlike
    // outer_position.
    gtk_window_move(GTK_WINDOW(window_), to_int(position.x), to_int(position.y));
    return {};
  });
}

Result<PhysicalSize> WebWindow::outer_size() {
  return on_main([this]() -> Result<PhysicalSize> {
    // For example, a mapped 400×300 frame at scale 2 reports 800×600. An unmapped window reports
    // gtk_window_get_size, without decorations. Negative values clamp to 0.
    const int scale = gtk_widget_get_scale_factor(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    int width = 0, height = 0;
    if (gdk && gtk_widget_get_mapped(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    } else {
      gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
  });
}

void WebWindow::resize_content(int width, int height) {
  // A resizable window is resized as a whole. A fixed one follows the view's size request, as set
  // in create.
  if (resizable_) {
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  }
}

Status WebWindow::set_size(LogicalSize size) {
  return on_main([this, size]() -> Status {
    // Each side is at least 1: 0.3 rounds to 0 and becomes 1.
    wanted_size_ = {std::max(to_int(size.width), 1), std::max(to_int(size.height), 1)};
    resize_content(wanted_size_.first, wanted_size_.second);
    return {};
  });
}

Result<double> WebWindow::scale_factor() {
  return on_main(
      [this]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(window_)); });
}

Result<std::optional<Monitor>> WebWindow::current_monitor() {
  return on_main([this]() -> Result<std::optional<Monitor>> {
    // Realizing gives even a hidden window a GdkWindow to locate. With no monitor found, the
    // result is success with an empty optional.
    gtk_widget_realize(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
    if (!monitor) return std::optional<Monitor>();
    return std::optional<Monitor>(physical_monitor(monitor));
  });
}

Status WebWindow::start_dragging() {
  return on_main([this]() -> Status {
    if (!gtk_widget_get_mapped(window_)) return fail(Error("the window is not shown"));
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return fail(Error("there is no pointer to drag with"));
    // The press reaches here through the page, so a quick click is often over already. A move
    // started then would wait for a release that never comes, and the window manager would hold
    // the pointer and the keyboard (typed text lost) until the next click.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gtk_widget_get_window(window_), nullptr, &buttons);
    // If the button is already up, the call succeeds without starting a move.
    if (!(buttons & GDK_BUTTON1_MASK)) return {};
    int x = 0, y = 0;
    // Root-window coordinates, which gtk_window_begin_move_drag expects together with button 1.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
    return {};
  });
}

}  // namespace vekora::platform::linux_desktop
