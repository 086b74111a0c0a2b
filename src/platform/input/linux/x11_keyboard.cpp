#include "platform/input/linux/x11_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
#undef Status  // Xlib's macro for int; here Status is the program's result type

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/unicode.hpp"

namespace vekora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Xlib's error handler is process-wide: while one of our syncs runs, errors of our display are
// recorded, and errors of any other display (the toolkit's) go to the handler that was there.
std::mutex trap_mutex;
Display* trap_display = nullptr;
XErrorEvent trap_error;
bool trap_hit = false;
XErrorHandler trap_previous = nullptr;

int trap_handler(Display* display, XErrorEvent* error) {
  if (display == trap_display) {
    if (!trap_hit) trap_error = *error;
    trap_hit = true;
    return 0;
  }
  return trap_previous ? trap_previous(display, error) : 0;
}

// XSync with X errors turned into an error value.
Status sync_checked(Display* display, const char* doing) {
  std::lock_guard lock(trap_mutex);
  trap_display = display;
  trap_hit = false;
  trap_previous = XSetErrorHandler(trap_handler);
  XSync(display, False);
  XSetErrorHandler(trap_previous);
  trap_display = nullptr;
  if (!trap_hit) return {};
  char text[256] = {};
  XGetErrorText(display, trap_error.error_code, text, sizeof text);
  return fail(Error(std::string("X error while ") + doing + ": " + text));
}

// The keysym a spare keycode gets for a character: Latin-1 as itself, the rest in the
// Unicode keysym range.
KeySym unicode_keysym(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;
}

struct Key {
  KeyCode code;
  bool shift;
};

// One character to type: on a key of the layout, or on a spare keycode mapped to sym.
struct Stroke {
  KeySym sym;
  std::optional<Key> key;
};

class X11Keyboard final : public KeyboardInput {
 public:
  X11Keyboard(Display* display, X11KeyboardOptions options)
      : display_(display), options_(std::move(options)), modifier_budget_(options_.modifier_release_wait) {}

  ~X11Keyboard() override {
    if (std::any_of(spare_syms_.begin(), spare_syms_.end(), [](KeySym s) { return s != NoSymbol; })) {
      settle_after_last_use();
      for (std::size_t i = 0; i < spares_.size(); ++i) {
        if (spare_syms_[i] != NoSymbol) remap(i, NoSymbol);
      }
      (void)sync_checked(display_, "restoring the keyboard mapping");
    }
    XCloseDisplay(display_);
  }

  Status load_keymap() {
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) {
      return fail(Error("the X server has no XKB extension"));
    }
    XkbDescPtr xkb = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb) return fail(Error("cannot read the keyboard mapping"));
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // The locked modifiers (Caps Lock, Num Lock) take part in what a key gives.
    const unsigned locked = state.locked_mods;
    shift_code_ = XKeysymToKeycode(display_, XK_Shift_L);
    for (const unsigned shift : {0u, static_cast<unsigned>(ShiftMask)}) {
      if (shift && shift_code_ == 0) break;
      for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (XkbKeyNumSyms(xkb, code) == 0) {
          if (!shift) spares_.push_back(static_cast<KeyCode>(code));
          continue;
        }
        unsigned consumed = 0;
        KeySym sym = NoSymbol;
        if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(code), XkbBuildCoreState(locked | shift, state.group),
                                &consumed, &sym) &&
            sym != NoSymbol) {
          layout_.try_emplace(sym, Key{static_cast<KeyCode>(code), shift != 0});
        }
      }
    }
    XkbFreeKeyboard(xkb, 0, True);
    spare_syms_.assign(spares_.size(), NoSymbol);
    XModifierKeymap* modifiers = XGetModifierMapping(display_);
    if (modifiers) {
      for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
        if (modifiers->modifiermap[i] != 0) modifier_codes_.push_back(modifiers->modifiermap[i]);
      }
      XFreeModifiermap(modifiers);
    }
    return {};
  }

  Status type(std::string_view text) override {
    if (text.find('\0') != text.npos) return fail(Error("the text contains a NUL character"));
    std::vector<Stroke> strokes;
    strokes.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      const auto d = unicode::decode_utf8(text, i);
      i += d.length;
      strokes.push_back(stroke_for(d.code_point));
      if (!strokes.back().key && spares_.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(d.code_point));
        return fail(Error(std::string("no key for ") + code + " and no spare keycode to map it to"));
      }
    }
    wait_for_modifier_release();
    for (std::size_t begin = 0; begin < strokes.size();) {
      const std::size_t end = chunk_end(strokes, begin);
      if (auto s = type_chunk(strokes, begin, end); !s) return s;
      begin = end;
    }
    return {};
  }

 private:
  Stroke stroke_for(char32_t c) const {
    KeySym sym;
    if (c == U'\n' || c == U'\r') {
      sym = XK_Return;
    } else if (c == U'\t') {
      sym = XK_Tab;
    } else {
      sym = unicode_keysym(c);
      // A layout may carry the character under its legacy keysym (Cyrillic_a, EuroSign).
      if (!layout_.contains(sym)) {
        if (const KeySym legacy = xkb_utf32_to_keysym(c); legacy != XKB_KEY_NoSymbol && layout_.contains(legacy)) {
          sym = legacy;
        }
      }
    }
    const auto it = layout_.find(sym);
    return {sym, it == layout_.end() ? std::nullopt : std::optional<Key>(it->second)};
  }

  // The end of the chunk that starts at begin: as far as its distinct unmapped characters fit
  // on the spare keycodes.
  std::size_t chunk_end(const std::vector<Stroke>& strokes, std::size_t begin) const {
    std::vector<KeySym> distinct;
    std::size_t i = begin;
    for (; i < strokes.size(); ++i) {
      if (strokes[i].key || std::find(distinct.begin(), distinct.end(), strokes[i].sym) != distinct.end()) continue;
      if (distinct.size() == spares_.size()) break;
      distinct.push_back(strokes[i].sym);
    }
    return i;
  }

  void wait_for_modifier_release() {
    const auto deadline = Clock::now() + modifier_budget_;
    for (;;) {
      char keys[32];
      XQueryKeymap(display_, keys);
      const bool held = std::any_of(modifier_codes_.begin(), modifier_codes_.end(),
                                    [&](KeyCode c) { return (keys[c / 8] >> (c % 8)) & 1; });
      const auto now = Clock::now();
      if (!held || now >= deadline) {
        modifier_budget_ = std::max(Clock::duration::zero(), deadline - now);
        return;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(5), deadline - now));
    }
  }

  void remap(std::size_t slot, KeySym sym) {
    KeySym syms[2] = {sym, sym};  // both columns, so Shift and Caps Lock change nothing
    XChangeKeyboardMapping(display_, spares_[slot], 2, syms, 1);
    spare_syms_[slot] = sym;
  }

  void settle_after_last_use() const { std::this_thread::sleep_until(last_spare_use_ + options_.remap_settle); }

  // Puts the chunk's unmapped characters on spare keycodes, keeping those already there.
  Status map_spares(const std::vector<Stroke>& strokes, std::size_t begin, std::size_t end,
                    std::unordered_map<KeySym, KeyCode>& codes) {
    std::vector<KeySym> missing;
    std::vector<bool> kept(spares_.size(), false);
    for (std::size_t i = begin; i < end; ++i) {
      if (strokes[i].key || codes.contains(strokes[i].sym)) continue;
      const auto at = std::find(spare_syms_.begin(), spare_syms_.end(), strokes[i].sym);
      if (at != spare_syms_.end()) {
        kept[at - spare_syms_.begin()] = true;
        codes[strokes[i].sym] = spares_[at - spare_syms_.begin()];
      } else if (std::find(missing.begin(), missing.end(), strokes[i].sym) == missing.end()) {
        missing.push_back(strokes[i].sym);
      }
    }
    if (missing.empty()) return {};
    settle_after_last_use();
    std::size_t slot = 0;
    for (const KeySym sym : missing) {
      while (kept[slot]) ++slot;  // chunk_end() guarantees a free slot
      remap(slot, sym);
      codes[sym] = spares_[slot];
      kept[slot] = true;
    }
    if (auto s = sync_checked(display_, "mapping a spare keycode"); !s) return s;
    std::this_thread::sleep_for(options_.remap_settle);
    return {};
  }

  Status type_chunk(const std::vector<Stroke>& strokes, std::size_t begin, std::size_t end) {
    std::unordered_map<KeySym, KeyCode> codes;
    if (auto s = map_spares(strokes, begin, end, codes); !s) return s;
    bool shift_down = false, used_spare = false;
    const auto set_shift = [&](bool down) {
      if (down == shift_down) return;
      XTestFakeKeyEvent(display_, shift_code_, down, CurrentTime);
      shift_down = down;
    };
    for (std::size_t i = begin; i < end; ++i) {
      const Stroke& s = strokes[i];
      KeyCode code;
      if (s.key) {
        set_shift(s.key->shift);
        code = s.key->code;
      } else {
        code = codes.at(s.sym);
        used_spare = true;
      }
      XTestFakeKeyEvent(display_, code, True, CurrentTime);
      XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    set_shift(false);
    const Status synced = sync_checked(display_, "typing");
    if (used_spare) last_spare_use_ = Clock::now();
    return synced;
  }

  Display* display_;
  X11KeyboardOptions options_;
  Clock::duration modifier_budget_;
  std::unordered_map<KeySym, Key> layout_;  // plain level first, then Shift
  KeyCode shift_code_ = 0;
  std::vector<KeyCode> modifier_codes_;
  std::vector<KeyCode> spares_;      // keycodes that carry no keysym
  std::vector<KeySym> spare_syms_;   // what each of them carries for now
  Clock::time_point last_spare_use_{};
};

}  // namespace

Result<std::unique_ptr<KeyboardInput>> create_x11_keyboard(X11KeyboardOptions options) {
  const char* name = options.display ? options.display->c_str() : nullptr;
  Display* display = XOpenDisplay(name);
  if (!display) {
    const char* shown = name ? name : std::getenv("DISPLAY");
    return fail(Error(std::string("cannot open X display \"") + (shown ? shown : "") + "\""));
  }
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return fail(Error("the X server has no XTEST extension"));
  }
  auto keyboard = std::make_unique<X11Keyboard>(display, std::move(options));
  if (auto s = keyboard->load_keymap(); !s) return fail(s.error());
  return std::unique_ptr<KeyboardInput>(std::move(keyboard));
}

Result<std::unique_ptr<KeyboardInput>> create_keyboard_input() { return create_x11_keyboard(); }

}  // namespace vekora::platform
