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
  // client has read the events typed with it, and keys must not follow a change before the
  // client has fetched it. A client that answers _NET_WM_PING (GTK, Qt, browsers) confirms both
  // by answering a ping; it is waited for at most this long, and a client that does not answer
  // in time fails the text rather than receiving keys it could misread.
  std::chrono::milliseconds client_answer_timeout{2000};
  // For a client that cannot be asked (xterm), this margin is waited after every remap and
  // between the last use of a keycode and its next remap. 15 ms passed long mixed texts on an
  // idle Xvfb with GTK, 5 ms did not; xterm on a loaded machine needed more.
  std::chrono::milliseconds remap_settle{50};
  // The same margin before the keycodes are given back at the end of a text. Nothing waits
  // on that change but the next text, and a client that reads the last keys after it loses
  // them (xterm, which fetches the mapping when it translates a key, lost the last syllable
  // with 50 ms on a loaded machine), so it is generous.
  std::chrono::milliseconds restore_settle{500};
  // How long, at most over the simulator's life, typing waits for the user to let go of
  // modifier keys (the hotkey's Ctrl and Shift), so the first characters don't arrive with
  // them held.
  std::chrono::milliseconds modifier_release_wait{1000};
  // The X display to open; none: $DISPLAY.
  std::optional<std::string> display;
};

Result<std::unique_ptr<KeyboardInput>> create_x11_keyboard(X11KeyboardOptions options = {});

}  // namespace vekora::platform
