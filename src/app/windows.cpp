#include "app/windows.hpp"

#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace vekora {

platform::WindowOptions settings_window_options() {
  platform::WindowOptions options;
  options.label = std::string(SETTINGS_WINDOW_LABEL);
  options.url = "index.html";
  options.title = "베코라 설정";
  options.inner_size = {560, 800};
  options.resizable = false;
  // 800 px don't fit every screen (a 1280 × 800 laptop less the title bar): the bottom bar with
  // the save button must stay on it.
  options.within_work_area = true;
  return options;
}

void show_settings_window(const platform::AppHandle& app) {
  if (auto window = app->get_window(SETTINGS_WINDOW_LABEL)) {
    log_line("설정 창: 기존 창 앞으로");
    // Each step on its own: a failure does not stop the next.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  log_line("설정 창: 새로 생성");
  (void)app->build_window(settings_window_options());
}

void show_settings_window_on_main(const platform::AppHandle& app) { show_settings_window(app); }

bool post_show_settings_window(const platform::AppHandle& app) {
  return app->run_on_main([app] { show_settings_window_on_main(app); });
}

rt::Task<void> open_settings_from_tray(platform::AppHandle app) {
  co_await rt::sleep_for(TRAY_OPEN_DELAY);
  (void)post_show_settings_window(app);
}

void on_tray_menu_event(const platform::AppHandle& app, const std::string& item_id) {
  if (item_id == TRAY_ITEM_SETTINGS) {
    log_line("트레이: 설정 열기 요청");
    // Not from inside the tray handler: the window is opened by a later main-thread call.
    app->runtime().spawn(open_settings_from_tray(app));
  } else if (item_id == TRAY_ITEM_QUIT) {
    app->exit(0);
  }
}

void on_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::CloseRequested) return;
  (void)window.hide();
  event.prevent_close = true;
}

void on_second_instance(const platform::AppHandle& app, std::vector<std::string>, std::string) {
  log_line("단일 실행: 두 번째 실행 감지 — 설정창 열기");
  (void)post_show_settings_window(app);
}

}  // namespace vekora
