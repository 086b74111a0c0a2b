/*
 * Parses accelerator strings such as "CmdOrCtrl+Shift+K" into modifier flags and exactly one key,
 * and gives display labels for modifiers. Matching ignores ASCII case: split_parts cuts the text
 * at '+' and trims blanks, then each part is lowered and tried first as a modifier, then as a key
 * by physical-key pattern, function-key number or alias table. Repeated modifiers merge, while a
 * second key, an unknown name or an empty part fails with a message that quotes the text.
 */
#include "platform/desktop/accelerator.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekora::platform {
namespace {

// Only ASCII letters change, so non-ASCII text passes through as it is and then matches no table
// entry.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::uint8_t> modifier_named(std::string_view name) {
  // Every Cmd-or-Ctrl spelling maps to Ctrl, while plain "cmd" and "command" map to Super.
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 13> MODIFIERS{{
      {"cmdorctrl", MOD_CTRL},
      {"cmdorcontrol", MOD_CTRL},
      {"commandorctrl", MOD_CTRL},
      {"commandorcontrol", MOD_CTRL},
      {"ctrl", MOD_CTRL},
      {"control", MOD_CTRL},
      {"alt", MOD_ALT},
      {"option", MOD_ALT},
      {"shift", MOD_SHIFT},
      {"super", MOD_SUPER},
      {"meta", MOD_SUPER},
      {"cmd", MOD_SUPER},
      {"command", MOD_SUPER},
  }};
  for (const auto& [n, flag] : MODIFIERS) {
    if (n == name) return flag;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> MODIFIER_LABELS{{
    {MOD_CTRL, "⌃ Ctrl"},
    {MOD_ALT, "Alt"},
    {MOD_SHIFT, "⇧ Shift"},
    {MOD_SUPER, "Super"},
}};

// Relies on each run of enumerators (A to Z, Digit0 to Digit9, Numpad0 to Numpad9, F1 to F24)
// being consecutive.
Key key_after(Key first, int n) { return static_cast<Key>(static_cast<int>(first) + n); }

std::optional<Key> key_named(std::string_view name) {
  // The names of the physical keys: "KeyQ", "Digit7", "Numpad7".
  if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z') {
    return key_after(Key::A, name[3] - 'a');
  }
  if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9') {
    return key_after(Key::Digit0, name[5] - '0');
  }
  if (name.size() == 7 && name.starts_with("numpad") && name[6] >= '0' && name[6] <= '9') {
    return key_after(Key::Numpad0, name[6] - '0');
  }
  // Example: "q" and "keyq" both give Key::A plus 16, the Q key.
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return key_after(Key::A, name[0] - 'a');
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
    return key_after(Key::Digit0, name[0] - '0');
  }
  // Function keys run from "f1" to "f24": "f05" is rejected by the name[1] check and "f25" by the
  // range, while a lone "f" is too short and falls through to the table.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] != '0') {
    int n = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return key_after(Key::F1, n - 1);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, Key>, 56> KEYS{{
      {"space", Key::Space},
      {"enter", Key::Enter},
      {"return", Key::Enter},
      {"tab", Key::Tab},
      {"escape", Key::Escape},
      {"esc", Key::Escape},
      {"backspace", Key::Backspace},
      {"delete", Key::Delete},
      {"insert", Key::Insert},
      {"up", Key::Up},
      {"arrowup", Key::Up},
      {"down", Key::Down},
      {"arrowdown", Key::Down},
      {"left", Key::Left},
      {"arrowleft", Key::Left},
      {"right", Key::Right},
      {"arrowright", Key::Right},
      {"home", Key::Home},
      {"end", Key::End},
      {"pageup", Key::PageUp},
      {"pagedown", Key::PageDown},
      {"-", Key::Minus},
      {"minus", Key::Minus},
      {"=", Key::Equal},
      {"equal", Key::Equal},
      {",", Key::Comma},
      {"comma", Key::Comma},
      {".", Key::Period},
      {"period", Key::Period},
      {"/", Key::Slash},
      {"slash", Key::Slash},
      {";", Key::Semicolon},
      {"semicolon", Key::Semicolon},
      {"'", Key::Quote},
      {"quote", Key::Quote},
      {"[", Key::BracketLeft},
      {"bracketleft", Key::BracketLeft},
      {"]", Key::BracketRight},
      {"bracketright", Key::BracketRight},
      {"\\", Key::Backslash},
      {"backslash", Key::Backslash},
      {"`", Key::Backquote},
      {"backquote", Key::Backquote},
      {"+", Key::Plus},
      {"plus", Key::Plus},
      {"numpadadd", Key::NumpadAdd},
      {"numpadsubtract", Key::NumpadSubtract},
      {"numpadmultiply", Key::NumpadMultiply},
      {"numpaddivide", Key::NumpadDivide},
      {"numpaddecimal", Key::NumpadDecimal},
      {"numpadenter", Key::NumpadEnter},
      {"printscreen", Key::PrintScreen},
      {"pause", Key::Pause},
      {"scrolllock", Key::ScrollLock},
      {"capslock", Key::CapsLock},
      {"numlock", Key::NumLock},
  }};
  for (const auto& [n, key] : KEYS) {
    if (n == name) return key;
  }
  return std::nullopt;
}

// The '+'-separated parts; a '+' right after a separator at the very end is the Plus key.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  bool plus_key = false;
  // A lone "+" is the Plus key itself, not two empty parts.
  if (text == "+") return {text};
  // Example: "Ctrl++" loses its last two characters, splits into "Ctrl" and then gets "+" as its
  // key; "Ctrl+" is not special and yields an empty last part.
  if (text.size() >= 2 && text.ends_with("++")) {
    plus_key = true;
    text.remove_suffix(2);
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('+', start);
    // Blanks around each part are trimmed, so "Ctrl + K" works; the views point into the caller's
    // text, which must outlive them.
    parts.push_back(trim_blanks(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (plus_key) parts.push_back("+");
  return parts;
}

}  // namespace

// Gives a display label for a modifier in any of its spellings, or "Space" for the space key;
// every other key gets no label here.
std::optional<std::string_view> key_label(std::string_view part) {
  const std::string name = ascii_lower(part);
  if (auto modifier = modifier_named(name)) {
    for (const auto& [flag, label] : MODIFIER_LABELS) {
      if (flag == *modifier) return label;
    }
  }
  if (name == "space") return "Space";
  return std::nullopt;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  // The quoted copy keeps the original case and blanks for the error messages.
  const std::string quoted = "`" + std::string(text) + "`";
  if (trim_blanks(text).empty()) return fail(Error("the accelerator is empty"));

  Accelerator accelerator;
  std::optional<std::string_view> key_part;
  for (std::string_view part : split_parts(text)) {
    // Example: "Ctrl++K" has an empty middle part and fails here.
    if (part.empty()) return fail(Error("empty key name in " + quoted));
    const std::string name = ascii_lower(part);
    if (auto modifier = modifier_named(name)) {
      accelerator.modifiers |= *modifier;
      continue;
    }
    auto key = key_named(name);
    if (!key) return fail(Error("unknown key `" + std::string(part) + "`"));
    // The error names both keys as written, for example "more than one key in `A+B`: `A` and `B`".
    if (key_part) {
      return fail(Error("more than one key in " + quoted + ": `" + std::string(*key_part) + "` and `" +
                        std::string(part) + "`"));
    }
    key_part = part;
    accelerator.key = *key;
  }
  // Modifiers alone, such as "Ctrl+Shift", do not make an accelerator.
  if (!key_part) return fail(Error("no key besides the modifiers in " + quoted));
  return accelerator;
}

}  // namespace vekora::platform
