// System-wide hotkeys.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const std::string& accelerator, ShortcutState state)>;
  virtual ~GlobalShortcuts() = default;

  // Parses an accelerator ("CmdOrCtrl+Shift+Space") and registers it system-wide; the handler
  // runs on the main thread for every press and release. Fails when the text can't be parsed
  // or the system refuses (another program holds the combination).
  virtual Status register_shortcut(std::string_view accelerator, Handler handler) = 0;
  virtual Status unregister_all() = 0;
};

}  // namespace vekora::platform
