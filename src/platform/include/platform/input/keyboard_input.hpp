// Synthesized keyboard input into the window that has the keyboard focus.
#pragma once

#include <memory>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;

  // Types text (UTF-8) as key presses and releases, every character as itself, a tab as the
  // Tab key and a line feed (or a carriage return) as the Enter key. The events of one call
  // are handed to the system as one batch. Fails before typing anything when the text holds
  // a NUL character, and fails when the system refuses the events.
  virtual Status type(std::string_view text) = 0;
};

// The platform's simulator with its default settings; fails when the system offers none
// (no display, for one). Meant to live for one typing run.
Result<std::unique_ptr<KeyboardInput>> create_keyboard_input();

}  // namespace vekora::platform
