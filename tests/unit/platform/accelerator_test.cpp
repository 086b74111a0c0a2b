/*
 * Checks that parse_accelerator turns a "+"-separated shortcut text into a bit set of MOD_ flags
 * and a single Key. The first test feeds spellings that must succeed and compares each result with
 * an Accelerator built from the expected bits and key. The second feeds texts that must fail and
 * compares the error message word for word. Every assertion prints the case's text, so a failing
 * row can be found.
 */
#include <gtest/gtest.h>

#include "platform/desktop/accelerator.hpp"

namespace vekora::platform {
namespace {

// One accepted spelling and what it must parse to; modifiers is an OR of MOD_ bits, and 0 when the
// text names only a key.
struct Parsed {
  std::string_view text;
  std::uint8_t modifiers;
  Key key;
};

// The cases show several rules. Modifier and key names ignore case, and spaces around "+" are
// ignored. Repeated or aliased modifiers collapse into one bit: Super, Meta, Cmd and Command all
// give MOD_SUPER. A lone "+", or a "+" right after a separator, is read as the Plus key.
TEST(Accelerator, ParsesModifiersAndKeysInAnySpelling) {
  const Parsed cases[] = {
      {"CmdOrCtrl+Shift+Space", MOD_CTRL | MOD_SHIFT, Key::Space},
      {"commandorcontrol+SHIFT+space", MOD_CTRL | MOD_SHIFT, Key::Space},
      {"ctrl + shift + space", MOD_CTRL | MOD_SHIFT, Key::Space},
      {"Control+Alt+Delete", MOD_CTRL | MOD_ALT, Key::Delete},
      {"Option+F1", MOD_ALT, Key::F1},
      {"Super+Meta+Cmd+Command+e", MOD_SUPER, Key::E},
      {"Shift+Ctrl+Ctrl+A", MOD_CTRL | MOD_SHIFT, Key::A},
      {"A+Ctrl", MOD_CTRL, Key::A},  // the key need not come last
      {"Z", 0, Key::Z},
      {"Alt+0", MOD_ALT, Key::Digit0},
      {"Alt+9", MOD_ALT, Key::Digit9},
      {"F9", 0, Key::F9},
      {"f24", 0, Key::F24},
      {"Enter", 0, Key::Enter},
      {"Return", 0, Key::Enter},
      {"Esc", 0, Key::Escape},
      {"Escape", 0, Key::Escape},
      {"Tab", 0, Key::Tab},
      {"Backspace", 0, Key::Backspace},
      {"Insert", 0, Key::Insert},
      {"ArrowUp", 0, Key::Up},
      {"Down", 0, Key::Down},
      {"arrowleft", 0, Key::Left},
      {"Right", 0, Key::Right},
      {"Home", 0, Key::Home},
      {"End", 0, Key::End},
      {"PageUp", 0, Key::PageUp},
      {"PageDown", 0, Key::PageDown},
      {"Ctrl+-", MOD_CTRL, Key::Minus},
      {"Ctrl+Minus", MOD_CTRL, Key::Minus},
      {"Ctrl+=", MOD_CTRL, Key::Equal},
      {"Ctrl+,", MOD_CTRL, Key::Comma},
      {"Ctrl+Period", MOD_CTRL, Key::Period},
      {"Ctrl+/", MOD_CTRL, Key::Slash},
      {"Ctrl+;", MOD_CTRL, Key::Semicolon},
      {"Ctrl+'", MOD_CTRL, Key::Quote},
      {"Ctrl+[", MOD_CTRL, Key::BracketLeft},
      {"Ctrl+]", MOD_CTRL, Key::BracketRight},
      {"Ctrl+\\", MOD_CTRL, Key::Backslash},
      {"Ctrl+`", MOD_CTRL, Key::Backquote},
      {"Ctrl+Plus", MOD_CTRL, Key::Plus},
      {"Ctrl++", MOD_CTRL, Key::Plus},
      {"+", 0, Key::Plus},
      {"shift+alt+KeyQ", MOD_SHIFT | MOD_ALT, Key::Q},
      {"keya", 0, Key::A},
      {"Ctrl+Digit7", MOD_CTRL, Key::Digit7},
      {"CmdOrControl+Numpad0", MOD_CTRL, Key::Numpad0},
      {"CommandOrCtrl+NumpadEnter", MOD_CTRL, Key::NumpadEnter},
      {"Alt+NumpadAdd", MOD_ALT, Key::NumpadAdd},
      {"PrintScreen", 0, Key::PrintScreen},
      {"Pause", 0, Key::Pause},
      {"ScrollLock", 0, Key::ScrollLock},
      {"Shift+CapsLock", MOD_SHIFT, Key::CapsLock},
      {"NumLock", 0, Key::NumLock},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // ASSERT stops at the first failing case, because dereferencing parsed on the next line needs
    // a value; full_text shows the parser's whole error.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().full_text();
    EXPECT_EQ(*parsed, (Accelerator{c.modifiers, c.key})) << c.text;
  }
}

// The cases separate four failures. One is blank input. Another is an empty piece between
// separators, where a piece of only spaces counts as empty. A third is a name outside the key
// table, such as F0, F25 or a zero-padded F01. The last is a key count other than one: "Space++"
// holds two keys because its last "+" is taken as Plus.
TEST(Accelerator, RefusesTextsWithoutExactlyOneKnownKey) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "the accelerator is empty"},
      {"   ", "the accelerator is empty"},
      {"Ctrl+", "empty key name in `Ctrl+`"},
      {"+Ctrl", "empty key name in `+Ctrl`"},
      {"Ctrl++Space", "empty key name in `Ctrl++Space`"},
      {"Ctrl+ +A", "empty key name in `Ctrl+ +A`"},
      {"Ctrl+Foo", "unknown key `Foo`"},
      {"Hyper+A", "unknown key `Hyper`"},
      {"Ctrl+F0", "unknown key `F0`"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"Ctrl+F01", "unknown key `F01`"},
      {"Ctrl+KeyAB", "unknown key `KeyAB`"},
      {"Ctrl+Key1", "unknown key `Key1`"},
      {"Ctrl+Digit", "unknown key `Digit`"},
      {"Ctrl+Numpad10", "unknown key `Numpad10`"},
      {"Ctrl+스페이스", "unknown key `스페이스`"},
      {"Ctrl+A+B", "more than one key in `Ctrl+A+B`: `A` and `B`"},
      {"Space++", "more than one key in `Space++`: `Space` and `+`"},
      {"Ctrl+Shift", "no key besides the modifiers in `Ctrl+Shift`"},
      {"CmdOrCtrl", "no key besides the modifiers in `CmdOrCtrl`"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    // Only message() is compared, not full_text(), so the expected strings are the short form.
    EXPECT_EQ(parsed.error().message(), message) << text;
  }
}

}  // namespace
}  // namespace vekora::platform
