// Key combinations written as text: "CmdOrCtrl+Shift+Space".
//
// The text is a '+'-separated list of case-insensitive names: any number of modifiers and
// exactly one key, in any order. "Ctrl++" is Ctrl with the Plus key. The parsed form names
// keys by their place on the keyboard, not by a platform's key codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

enum Modifier : std::uint8_t {
  MOD_CTRL = 1 << 0,
  MOD_ALT = 1 << 1,
  MOD_SHIFT = 1 << 2,
  MOD_SUPER = 1 << 3,
};

// clang-format off
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Space, Enter, Tab, Escape, Backspace, Delete, Insert,
  Up, Down, Left, Right, Home, End, PageUp, PageDown,
  Minus, Equal, Comma, Period, Slash, Semicolon, Quote,
  BracketLeft, BracketRight, Backslash, Backquote, Plus,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
  PrintScreen, Pause, ScrollLock, CapsLock, NumLock,
};
// clang-format on

struct Accelerator {
  std::uint8_t modifiers = 0;  // Modifier flags
  Key key = Key::A;
  bool operator==(const Accelerator&) const = default;
};

// Keys go by their names ("Q", "KeyQ", "7", "Digit7", "Numpad7", "ArrowUp", ...).
// "CmdOrCtrl"/"CommandOrControl" (and their mixed spellings) mean Ctrl here; "Super", "Meta", "Cmd" and
// "Command" mean the Super (logo) key. Fails naming the part that is wrong.
Result<Accelerator> parse_accelerator(std::string_view text);

// The keycap for one part of such a text, naming the key that is grabbed ("CmdOrCtrl" is
// "⌃ Ctrl", "Cmd" and "Meta" are "Super"), or "Space"; none for a part to show as written. The
// settings page labels keys alike (ui/src/shared/accelerator.ts).
std::optional<std::string_view> key_label(std::string_view part);

}  // namespace vekora::platform
