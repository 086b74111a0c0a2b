// The settings window, the tray menu, window closing and a second launch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "runtime/asio.hpp"

namespace vekora {

inline constexpr std::string_view SETTINGS_WINDOW_LABEL = "main";
inline constexpr std::string_view TRAY_ITEM_SETTINGS = "settings";
inline constexpr std::string_view TRAY_ITEM_QUIT = "quit";
// How long the tray's "settings" waits before opening the window.
inline constexpr auto TRAY_OPEN_DELAY = std::chrono::milliseconds(120);

// label "main", "index.html", "베코라 설정", 560 × 800 inner (less where the monitor's work area
// is smaller), not resizable; defaults otherwise.
platform::WindowOptions settings_window_options();

// Main thread: brings the settings window to the front, or creates it.
void show_settings_window(const platform::AppHandle& app);
// The job that openings post to the main thread.
void show_settings_window_on_main(const platform::AppHandle& app);
// Posts show_settings_window_on_main; false when the main loop can't take it.
bool post_show_settings_window(const platform::AppHandle& app);

// Main thread: a click on the tray menu item with this id.
void on_tray_menu_event(const platform::AppHandle& app, const std::string& item_id);
// Waits TRAY_OPEN_DELAY, then posts the opening.
rt::Task<void> open_settings_from_tray(platform::AppHandle app);

// Every window: a close request hides the window instead.
void on_window_event(platform::Window& window, platform::WindowEvent& event);

// The program was launched again; the arguments are not used.
void on_second_instance(const platform::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace vekora
