// Keyboard input on X11 through the XTest extension.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/input/keyboard_input.hpp"

namespace vekora::platform {

struct X11KeyboardOptions {
  // Characters that no key of the current layout carries are typed on spare keycodes that are
  // mapped to them for the time being. A client translates a keycode with the keymap it
  // fetched after the latest change, so a keycode must not change again before the focused
  // client has read the events typed with it. A client that answers _NET_WM_PING (GTK, Qt,
  // browsers) says so by answering a ping sent after the keys; it is waited for at most this
  // long.
  std::chrono::milliseconds client_answer_timeout{500};
  // For a client that does not answer, this margin is waited after every remap and before a
  // keycode that was just used is remapped or restored. 15 ms passed long mixed texts on Xvfb
  // with GTK, 5 ms did not; a busy client can need more.
  std::chrono::milliseconds remap_settle{15};
  // How long, at most over the simulator's life, typing waits for the user to let go of
  // modifier keys (the hotkey's Ctrl and Shift), so the first characters don't arrive with
  // them held.
  std::chrono::milliseconds modifier_release_wait{1000};
  // The X display to open; none: $DISPLAY.
  std::optional<std::string> display;
};

Result<std::unique_ptr<KeyboardInput>> create_x11_keyboard(X11KeyboardOptions options = {});

}  // namespace vekora::platform
