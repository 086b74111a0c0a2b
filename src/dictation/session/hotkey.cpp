/*
 * Passes only presses of the shortcut to the dictation toggle, so a press-and-release toggles
 * once.
 */
#include "dictation/session/hotkey.hpp"

#include "dictation/session/toggle.hpp"

namespace vekora::dictation {

void on_hotkey(platform::AppHandle app, const std::string&, platform::ShortcutState state) {
  if (state != platform::ShortcutState::Pressed) return;
  toggle_dictation(app);
}

}  // namespace vekora::dictation
