// The GTK desktop: the main loop, the windows with their WebKitGTK web views, the page scheme.
// Internal to platform/desktop/linux: other modules use desktop_app.hpp.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/linux/main_queue.hpp"

namespace vekora::platform::linux_desktop {

class GtkDesktop;

// A toplevel window holding one web view of the embedded page. The GTK objects are touched on
// the main thread only; the public operations carry themselves there.
class WebWindow : public Window, public PageEndpoint, public std::enable_shared_from_this<WebWindow> {
 public:
  // On the main thread.
  static std::shared_ptr<WebWindow> create(const std::shared_ptr<GtkDesktop>& desktop,
                                           WebKitWebContext* context, const WindowOptions& options);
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

  // Main thread.
  void run_script(const std::string& script);
  void destroy();

 private:
  WebWindow(std::weak_ptr<GtkDesktop> desktop, std::shared_ptr<MainQueue> queue, std::string label);

  template <class F>
  auto on_main(F f) -> std::invoke_result_t<F>;
  void connect_signals(WebKitUserContentManager* content_manager);
  void window_event(WindowEvent::Kind kind, bool* prevent_close = nullptr);
  PhysicalPosition position_now() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  std::weak_ptr<GtkDesktop> desktop_;
  std::shared_ptr<MainQueue> queue_;
  std::string label_;
  GtkWidget* window_ = nullptr;  // main thread; null once destroyed
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  bool resizable_ = true;
  std::optional<PhysicalPosition> last_position_;
  std::optional<std::pair<int, int>> last_size_;
};

class GtkDesktop : public DesktopApp, public std::enable_shared_from_this<GtkDesktop> {
 public:
  GtkDesktop(DesktopParts parts, std::shared_ptr<MainQueue> queue);
  ~GtkDesktop() override;

  bool run_on_main(std::function<void()> job) override { return queue_->post(std::move(job)); }
  bool is_main_thread() const override { return queue_->is_main_thread(); }
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) override;
  Status emit(std::string_view event, std::string payload_json) override;
  Status create_tray(TrayOptions options) override;
  std::optional<RgbaImage> default_window_icon() const override { return parts_.window_icon; }
  GlobalShortcuts& shortcuts() override { return parts_.shortcuts; }
  Status open_url(std::string_view url) override;
  rt::Runtime& runtime() override { return parts_.runtime; }
  void exit(int code) override;
  [[noreturn]] void restart() override;
  int run(std::function<void()> on_ready) override;

  // For the windows, on the main thread.
  WebContent& content() { return *parts_.content; }
  const std::shared_ptr<MainQueue>& shared_queue() const { return queue_; }
  void window_event(Window& window, WindowEvent& event);
  void forget_window(const std::string& label);
  void serve(WebKitURISchemeRequest* request);

 private:
  WebKitWebContext* web_context();
  void quit_on_main(int code);

  DesktopParts parts_;
  std::shared_ptr<MainQueue> queue_;
  WebKitWebContext* context_ = nullptr;  // made with the first window
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;  // main thread
  int exit_code_ = 0;
  bool quit_requested_ = false;  // main thread
};

}  // namespace vekora::platform::linux_desktop
