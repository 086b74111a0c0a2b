// The setup step: puts the program into its resident state once the main loop is ready.
#pragma once

#include <string_view>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "services/timings.hpp"

namespace vekora {

inline constexpr std::string_view TRAY_ID = "main";
inline constexpr std::string_view TRAY_TOOLTIP = "베코라";

// Main thread, once, before any window exists: the tray icon, the hotkey, the background
// loops, and on the very first run the settings window. Fails only when the tray can't be
// built. The loops wait as timings say.
Status setup_app(const platform::AppHandle& app, const services::BackgroundTimings& timings = {});

}  // namespace vekora
