// A toplevel window holding one WebKitGTK web view of the embedded page. Internal to the web
// views' module (web_views.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop/linux/web_views.hpp"

namespace vekora::platform::linux_desktop {

// The GTK objects are touched on the main thread only; the public operations carry themselves
// there.
class WebWindow : public PageWindow, public std::enable_shared_from_this<WebWindow> {
 public:
  // On the main thread. A related view's page runs in the same web process as the new one's.
  static std::shared_ptr<WebWindow> create(const std::shared_ptr<WebHost>& desktop, WebKitWebContext* context,
                                           WebKitWebView* related, const WindowOptions& options);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Result<PhysicalPosition> outer_position() override;
  Status set_position(LogicalPosition position) override;
  Result<PhysicalSize> outer_size() override;
  Status set_size(LogicalSize size) override;
  Result<double> scale_factor() override;
  Result<std::optional<Monitor>> current_monitor() override;
  Status start_dragging() override;

  const std::string& window_label() const override { return label_; }
  std::shared_ptr<Window> window() override { return shared_from_this(); }
  void evaluate(std::string script) override;

  void run_script(const std::string& script) override;
  void destroy() override;

  // Main thread; null once the window is destroyed.
  WebKitWebView* web_view() const { return view_; }

 private:
  WebWindow(std::weak_ptr<WebHost> desktop, std::shared_ptr<MainQueue> queue, std::string label);

  template <class F>
  auto on_main(F f) -> std::invoke_result_t<F>;
  void connect_signals(WebKitUserContentManager* content_manager);
  void window_event(WindowEvent::Kind kind, bool* prevent_close = nullptr);
  PhysicalPosition position_now() const;
  void resize_content(int width, int height);
  void keep_in_work_area();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  std::weak_ptr<WebHost> desktop_;
  std::shared_ptr<MainQueue> queue_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // main thread; null once destroyed
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  bool resizable_ = true;
  bool within_work_area_ = false;
  std::pair<int, int> wanted_size_;  // logical, as built or last set
  std::optional<PhysicalPosition> last_position_;
  std::optional<std::pair<int, int>> last_size_;
};

}  // namespace vekora::platform::linux_desktop
