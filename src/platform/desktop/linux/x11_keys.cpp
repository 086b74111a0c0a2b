#include "platform/desktop/linux/x11_keys.hpp"

#include <X11/keysym.h>

namespace vekora::platform {

KeySym x11_keysym(Key key) {
  const int k = static_cast<int>(key);
  if (key >= Key::A && key <= Key::Z) return XK_a + (k - static_cast<int>(Key::A));
  if (key >= Key::Digit0 && key <= Key::Digit9) return XK_0 + (k - static_cast<int>(Key::Digit0));
  if (key >= Key::F1 && key <= Key::F24) return XK_F1 + (k - static_cast<int>(Key::F1));
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return XK_KP_0 + (k - static_cast<int>(Key::Numpad0));
  // clang-format off
  switch (key) {
    case Key::Space: return XK_space;
    case Key::Enter: return XK_Return;
    case Key::Tab: return XK_Tab;
    case Key::Escape: return XK_Escape;
    case Key::Backspace: return XK_BackSpace;
    case Key::Delete: return XK_Delete;
    case Key::Insert: return XK_Insert;
    case Key::Up: return XK_Up;
    case Key::Down: return XK_Down;
    case Key::Left: return XK_Left;
    case Key::Right: return XK_Right;
    case Key::Home: return XK_Home;
    case Key::End: return XK_End;
    case Key::PageUp: return XK_Prior;
    case Key::PageDown: return XK_Next;
    case Key::Minus: return XK_minus;
    case Key::Equal: return XK_equal;
    case Key::Comma: return XK_comma;
    case Key::Period: return XK_period;
    case Key::Slash: return XK_slash;
    case Key::Semicolon: return XK_semicolon;
    case Key::Quote: return XK_apostrophe;
    case Key::BracketLeft: return XK_bracketleft;
    case Key::BracketRight: return XK_bracketright;
    case Key::Backslash: return XK_backslash;
    case Key::Backquote: return XK_grave;
    case Key::Plus: return XK_plus;
    case Key::NumpadAdd: return XK_KP_Add;
    case Key::NumpadSubtract: return XK_KP_Subtract;
    case Key::NumpadMultiply: return XK_KP_Multiply;
    case Key::NumpadDivide: return XK_KP_Divide;
    case Key::NumpadDecimal: return XK_KP_Decimal;
    case Key::NumpadEnter: return XK_KP_Enter;
    case Key::PrintScreen: return XK_Print;
    case Key::Pause: return XK_Pause;
    case Key::ScrollLock: return XK_Scroll_Lock;
    case Key::CapsLock: return XK_Caps_Lock;
    case Key::NumLock: return XK_Num_Lock;
    default: return NoSymbol;
  }
  // clang-format on
}

}  // namespace vekora::platform
