// The setup step: puts the program into its resident state once the main loop is ready.
#pragma once

#include <chrono>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "services/timings.hpp"

namespace vekora {

inline constexpr std::string_view TRAY_ID = "main";
inline constexpr std::string_view TRAY_TOOLTIP = "베코라";

// How long after the setup the overlay is prepared (when a token is stored and the indicator is
// on): well after the tray is up.
inline constexpr auto OVERLAY_PREPARE_DELAY = std::chrono::seconds(2);

// Main thread, once, before any window exists: the tray icon, the hotkey, the background
// loops, on the very first run the settings window, and later the hidden overlay. Fails only
// when the tray can't be built. The loops wait as timings say.
Status setup_app(const platform::AppHandle& app, const services::BackgroundTimings& timings = {},
                 std::chrono::milliseconds overlay_prepare_delay = OVERLAY_PREPARE_DELAY);

}  // namespace vekora
