#include "app/setup.hpp"

#include <filesystem>
#include <system_error>

#include "app/windows.hpp"
#include "config/config_store.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "dictation/session/overlay.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "services/notices.hpp"
#include "services/update_check.hpp"

namespace vekora {

namespace {

platform::TrayOptions tray_options(const platform::AppHandle& app) {
  platform::TrayOptions tray;
  tray.id = std::string(TRAY_ID);
  tray.tooltip = std::string(TRAY_TOOLTIP);
  tray.menu = {{std::string(TRAY_ITEM_SETTINGS), "설정"}, {std::string(TRAY_ITEM_QUIT), "종료"}};
  tray.icon = app->default_window_icon();
  std::weak_ptr<platform::Desktop> weak = app;
  tray.on_menu_event = [weak](const std::string& id) {
    if (auto handle = weak.lock()) on_tray_menu_event(handle, id);
  };
  return tray;
}

bool any_config_exists() {
  for (const auto& path : config_paths()) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
  }
  return false;
}

rt::Task<void> prepare_overlay_later(platform::AppHandle app, std::chrono::milliseconds delay) {
  co_await rt::sleep_for(delay);
  (void)app->run_on_main([app] { dictation::prepare_overlay(app); });
}

}  // namespace

Status setup_app(const platform::AppHandle& app, const services::BackgroundTimings& timings,
                 std::chrono::milliseconds overlay_prepare_delay) {
  if (auto tray = app->create_tray(tray_options(app)); !tray) return tray;

  // The hotkey alone: the start never asks the keyring, so it never puts its prompt up.
  const Config config = load_config_without_token();
  set_registered_hotkey(config.hotkey);
  if (auto hotkey = register_hotkey(app, config.hotkey); !hotkey) {
    log_line("핫키 등록 실패: " + hotkey.error().full_text());
  }

  // Both loops run for the life of the process: their handles are dropped.
  (void)app->runtime().spawn(services::update_check_task(app, timings));
  (void)app->runtime().spawn(services::notice_poll_task(app, timings));

  if (!any_config_exists()) (void)app->build_window(settings_window_options());

  // A program that can dictate gets its overlay ready in the background, so that the first
  // dictation shows it at once instead of after loading the web engine and the page. Later than
  // the tray, whose start it would otherwise hold up, and without asking the keyring.
  if (dictation::overlay_worth_preparing())
    (void)app->runtime().spawn(prepare_overlay_later(app, overlay_prepare_delay));
  return {};
}

}  // namespace vekora
