// The GTK desktop: the main loop, the windows (their web views come from the web views' module,
// loaded with the first window), the trays. Internal to platform/desktop/linux: other modules
// use desktop_app.hpp.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/linux/main_queue.hpp"
#include "platform/desktop/linux/web_views.hpp"

namespace vekora::platform::linux_desktop {

class GtkDesktop : public WebHost, public std::enable_shared_from_this<GtkDesktop> {
 public:
  GtkDesktop(DesktopParts parts, std::shared_ptr<MainQueue> queue);
  ~GtkDesktop() override;

  bool run_on_main(std::function<void()> job) override { return queue_->post(std::move(job)); }
  bool is_main_thread() const override { return queue_->is_main_thread(); }
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) override;
  Result<std::vector<Monitor>> monitors() override;
  Status emit(std::string_view event, std::string payload_json) override;
  Status create_tray(TrayOptions options) override;
  std::optional<RgbaImage> default_window_icon() const override { return parts_.window_icon; }
  GlobalShortcuts& shortcuts() override { return parts_.shortcuts; }
  Status open_url(std::string_view url) override;
  rt::Runtime& runtime() override { return parts_.runtime; }
  void exit(int code) override;
  [[noreturn]] void restart() override;
  int run(std::function<void()> on_ready) override;

  WebContent& content() override { return *parts_.content; }
  const std::shared_ptr<MainQueue>& shared_queue() const override { return queue_; }
  void window_event(Window& window, WindowEvent& event) override;
  void forget_window(const std::string& label) override;

 private:
  Result<WebViews*> web_views();
  void quit_on_main(int code);

  DesktopParts parts_;
  std::shared_ptr<MainQueue> queue_;
  std::unique_ptr<WebViews> web_;  // main thread; made with the first window
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<PageWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;  // main thread
  int exit_code_ = 0;
  bool quit_requested_ = false;  // main thread
};

}  // namespace vekora::platform::linux_desktop
