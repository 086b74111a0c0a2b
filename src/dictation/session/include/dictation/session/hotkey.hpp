// The dictation toggle's hotkey handler.
#pragma once

#include <string>

#include "platform/desktop/desktop.hpp"
#include "platform/desktop/shortcuts.hpp"

namespace vekora::dictation {

// Main thread: the registered hotkey was pressed or released.
void on_hotkey(platform::AppHandle app, const std::string& shortcut, platform::ShortcutState state);

}  // namespace vekora::dictation
