// System-wide hotkeys.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

enum class ShortcutState { Pressed, Released };

// Used on the main thread only, the thread that runs the default GLib main context: the
// handlers are called from that context, during its main loop.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(const std::string& accelerator, ShortcutState state)>;
  virtual ~GlobalShortcuts() = default;

  // Parses an accelerator ("CmdOrCtrl+Shift+Space", see accelerator.hpp) and registers it
  // system-wide; the handler runs on the main thread with the text as given here, once when
  // the combination is pressed (a held key does not repeat) and once when it is released.
  // Fails when the text can't be parsed, when the same combination is registered already
  // (in any spelling), or when the system refuses (another program holds the combination).
  virtual Status register_shortcut(std::string_view accelerator, Handler handler) = 0;
  virtual Status unregister_all() = 0;
};

// The desktop's service. Connects to the display on the first registration, so a missing
// display is reported by register_shortcut.
std::unique_ptr<GlobalShortcuts> create_global_shortcuts();

}  // namespace vekora::platform
