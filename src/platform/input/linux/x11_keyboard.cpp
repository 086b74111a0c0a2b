#include "platform/input/linux/x11_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
#undef Status  // Xlib's macro for int; here Status is the program's result type

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/unicode.hpp"
#include "platform/linux/x11_error_trap.hpp"

namespace vekora::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Runs requests, then XSync, with X errors turned into an error value (Xlib's default
// handler would end the process).
template <class F>
Status trapped(Display* display, const char* doing, F&& requests) {
  X11ErrorTrap trap(display);
  requests();
  const int code = trap.finish();
  if (code == Success) return {};
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return fail(Error(std::string("X error while ") + doing + ": " + text));
}

Status sync_checked(Display* display, const char* doing) {
  return trapped(display, doing, [] {});
}

// The keysym of a character: the one X defines for it (Latin-1 as itself, legacy sets such as
// Greek or Cyrillic), else the one in the Unicode keysym range.
KeySym char_keysym(char32_t c) {
  const KeySym sym = xkb_utf32_to_keysym(c);
  return sym != XKB_KEY_NoSymbol ? sym : (0x01000000 | c);
}

// A key of the current layout and whether Shift goes with it.
struct Key {
  KeyCode code;
  bool shift;
};

// One character to type: a key of the layout, or a keysym to put on a spare keycode.
struct Stroke {
  std::optional<KeyCode> code;  // on the layout
  KeySym sym = NoSymbol;
  bool shift = false;
};

class X11Keyboard final : public KeyboardInput {
 public:
  X11Keyboard(Display* display, X11KeyboardOptions options)
      : display_(display), options_(std::move(options)), modifier_budget_(options_.modifier_release_wait) {}

  ~X11Keyboard() override {
    std::vector<std::pair<std::size_t, KeySym>> restore;
    for (std::size_t i = 0; i < spares_.size(); ++i) {
      if (spare_syms_[i] != NoSymbol) restore.emplace_back(i, NoSymbol);
    }
    if (!restore.empty()) {
      // Nothing is typed after this, so a client that cannot confirm gets the long margin.
      if (ping_window_ == None || !confirm_read()) wait_settled(restore, options_.restore_settle);
      (void)write_spares(restore, "restoring the keyboard mapping");
    }
    if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    XCloseDisplay(display_);
  }

  Status load_keymap() {
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) {
      return fail(Error("the X server has no XKB extension"));
    }
    xkb_ = XkbGetMap(display_, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb_) return fail(Error("cannot read the keyboard mapping"));
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // Num Lock takes part in what a key gives; Caps Lock is released while typing.
    const unsigned locked = state.locked_mods & ~LockMask;
    shift_code_ = XKeysymToKeycode(display_, XK_Shift_L);
    for (const unsigned shift : {0u, static_cast<unsigned>(ShiftMask)}) {
      if (shift && shift_code_ == 0) break;
      for (int code = xkb_->min_key_code; code <= xkb_->max_key_code; ++code) {
        if (XkbKeyNumSyms(xkb_, code) == 0) {
          if (!shift) spares_.push_back(static_cast<KeyCode>(code));
          continue;
        }
        unsigned consumed = 0;
        KeySym sym = NoSymbol;
        if (XkbTranslateKeyCode(xkb_, static_cast<KeyCode>(code),
                                XkbBuildCoreState(locked | shift, state.group), &consumed, &sym) &&
            sym != NoSymbol) {
          layout_.try_emplace(sym, Key{static_cast<KeyCode>(code), shift != 0});
        }
      }
    }
    spare_syms_.assign(spares_.size(), NoSymbol);
    spare_used_.assign(spares_.size(), Clock::time_point::min());
    spare_unread_.assign(spares_.size(), false);
    root_ = DefaultRootWindow(display_);
    wm_protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    net_wm_ping_ = XInternAtom(display_, "_NET_WM_PING", False);
    // A client answers _NET_WM_PING by sending it on to the root window, for those who
    // selected either of two masks there: GTK names SubstructureNotify, Qt StructureNotify.
    XSelectInput(display_, root_, StructureNotifyMask | SubstructureNotifyMask);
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
      if (!strokes.back().code && spares_.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(d.code_point));
        return fail(Error(std::string("no key for ") + code + " and no spare keycode to map it to"));
      }
    }
    wait_for_modifier_release();
    ping_window_ = find_ping_window();
    // Caps Lock would turn a lower-case letter on a spare keycode into a capital (clients
    // convert the case of keys whose type does not consume Lock): it is off while the events
    // are made, which stamps them with the modifier state of that moment.
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    const bool caps_lock = (state.locked_mods & LockMask) != 0;
    if (caps_lock) XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
    Status typed;
    for (std::size_t begin = 0; begin < strokes.size() && typed;) {
      const std::size_t end = chunk_end(strokes, begin);
      typed = type_chunk(strokes, begin, end);
      begin = end;
    }
    if (caps_lock) {
      XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
      if (auto s = sync_checked(display_, "restoring Caps Lock"); typed && !s) return s;
    }
    return typed;
  }

 private:
  Stroke stroke_for(char32_t c) const {
    KeySym sym;
    if (c == U'\n' || c == U'\r') {
      sym = XK_Return;
    } else if (c == U'\t') {
      sym = XK_Tab;
    } else {
      sym = char_keysym(c);
      // Some layouts name the character by its Unicode keysym instead.
      if (!layout_.contains(sym) && layout_.contains(0x01000000 | c)) sym = 0x01000000 | c;
    }
    const auto it = layout_.find(sym);
    if (it == layout_.end()) return {std::nullopt, sym, false};
    return {it->second.code, sym, it->second.shift};
  }

  // The end of the chunk that starts at begin: as far as its distinct unmapped characters fit
  // on the spare keycodes.
  std::size_t chunk_end(const std::vector<Stroke>& strokes, std::size_t begin) const {
    std::vector<KeySym> distinct;
    std::size_t i = begin;
    for (; i < strokes.size(); ++i) {
      const bool counted = std::find(distinct.begin(), distinct.end(), strokes[i].sym) != distinct.end();
      if (strokes[i].code || counted) continue;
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

  // Gives spare keycodes a keysym each (one level, so Shift changes nothing) or none again.
  // One XKB request covers the range from the lowest to the highest keycode: every client
  // then reloads the keymap once (a window manager regrabs all its keys on each change),
  // not once per keycode. The keys in between are written back as the server has them now.
  Status write_spares(const std::vector<std::pair<std::size_t, KeySym>>& assignments, const char* doing) {
    KeyCode first = 255, last = 0;
    for (const auto& [slot, sym] : assignments) {
      first = std::min(first, spares_[slot]);
      last = std::max(last, spares_[slot]);
    }
    XkbGetKeySyms(display_, first, last - first + 1, xkb_);
    XkbMapChangesRec changes{};
    for (const auto& [slot, sym] : assignments) {
      int one_level = XkbOneLevelIndex;
      if (sym == NoSymbol) {
        XkbChangeTypesOfKey(xkb_, spares_[slot], 0, XkbGroup1Mask, nullptr, &changes);
      } else {
        XkbChangeTypesOfKey(xkb_, spares_[slot], 1, XkbGroup1Mask, &one_level, &changes);
        XkbKeySymsPtr(xkb_, spares_[slot])[0] = sym;
      }
      spare_syms_[slot] = sym;
    }
    changes.changed |= XkbKeySymsMask;
    changes.first_key_sym = first;
    changes.num_key_syms = last - first + 1;
    XkbChangeMap(display_, xkb_, &changes);
    return sync_checked(display_, doing);
  }

  // The top-level window of the keyboard focus, when its client answers _NET_WM_PING.
  Window find_ping_window() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // A run types word by word into the same window: its top level is looked up once.
    if (focus == looked_up_focus_) return ping_window_;
    looked_up_focus_ = focus;
    Window found = None;
    const Status looked = trapped(display_, "looking up the focused window", [&] {
      Window window = focus;
      for (int depth = 0; window != None && window != PointerRoot && window != root_ && depth < 32; ++depth) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display_, window, &protocols, &count)) {
          const bool ping = std::find(protocols, protocols + count, net_wm_ping_) != protocols + count;
          XFree(protocols);
          if (ping) {
            found = window;
            return;
          }
        }
        Window root = None, parent = None, *children = nullptr;
        unsigned count_children = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count_children)) return;
        if (children) XFree(children);
        window = parent;
      }
    });
    return looked ? found : None;  // a window that went away meanwhile: no ping
  }

  // Pings the client of window and waits for its answer: a client handles its events in order
  // and translates key events as it reads them, so once it answers, every key typed before
  // has been read with the keymap of its time.
  bool client_answered(Window window) {
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window;
    ping.xclient.message_type = wm_protocols_;
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(net_wm_ping_);
    ping.xclient.data.l[1] = ++ping_serial_;
    ping.xclient.data.l[2] = static_cast<long>(window);
    if (!trapped(display_, "pinging the focused window",
                 [&] { XSendEvent(display_, window, False, NoEventMask, &ping); })) {
      return false;
    }
    const auto deadline = Clock::now() + options_.client_answer_timeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);  // everything else on the root window is of no interest
        if (e.type == ClientMessage && e.xclient.message_type == wm_protocols_ &&
            static_cast<Atom>(e.xclient.data.l[0]) == net_wm_ping_ && e.xclient.data.l[1] == ping_serial_) {
          return true;
        }
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // Every key typed so far has been read by the focused window's client: its answer to a ping
  // sent after them says so.
  Status confirm_read() {
    if (!client_answered(ping_window_)) {
      return fail(Error("the focused window did not answer within " +
                        std::to_string(options_.client_answer_timeout.count()) +
                        " ms, so it could read the next keys with an outdated keyboard mapping"));
    }
    std::fill(spare_unread_.begin(), spare_unread_.end(), false);
    return {};
  }

  // For a client that cannot be asked: a margin after the last use of each slot.
  void wait_settled(const std::vector<std::pair<std::size_t, KeySym>>& slots,
                    std::chrono::milliseconds margin) {
    for (const auto& [slot, sym] : slots) {
      if (!spare_unread_[slot]) continue;
      std::this_thread::sleep_until(spare_used_[slot] + margin);
      spare_unread_[slot] = false;
    }
  }

  // Before slots that were typed with change: the client must have read those key events,
  // or it would translate them with the new mapping.
  Status wait_until_read(const std::vector<std::pair<std::size_t, KeySym>>& slots) {
    const bool unread =
        std::any_of(slots.begin(), slots.end(), [&](const auto& a) { return spare_unread_[a.first]; });
    if (!unread) return {};
    if (ping_window_ != None) return confirm_read();
    wait_settled(slots, options_.remap_settle);
    return {};
  }

  // Puts the chunk's characters without a key on spare keycodes, keeping those already there;
  // gives the keycode of each pair in the chunk, in the order of first use.
  Result<std::unordered_map<KeySym, KeyCode>> map_spares(const std::vector<Stroke>& strokes,
                                                         std::size_t begin, std::size_t end) {
    std::unordered_map<KeySym, KeyCode> codes;
    std::vector<KeySym> missing;
    std::vector<bool> kept(spares_.size(), false);
    for (std::size_t i = begin; i < end; ++i) {
      const KeySym sym = strokes[i].sym;
      if (strokes[i].code || codes.contains(sym) ||
          std::find(missing.begin(), missing.end(), sym) != missing.end()) {
        continue;
      }
      if (const auto at = std::find(spare_syms_.begin(), spare_syms_.end(), sym); at != spare_syms_.end()) {
        kept[at - spare_syms_.begin()] = true;
        codes[sym] = spares_[at - spare_syms_.begin()];
      } else {
        missing.push_back(sym);
      }
    }
    if (missing.empty()) return codes;
    std::vector<std::pair<std::size_t, KeySym>> assignments;
    for (const KeySym sym : missing) {
      // The slot used longest ago (never used first): its keys are the likeliest to have been
      // read already, so the change rarely has to wait for the client.
      std::size_t slot = spares_.size();
      for (std::size_t i = 0; i < spares_.size(); ++i) {
        if (!kept[i] && (slot == spares_.size() || spare_used_[i] < spare_used_[slot])) slot = i;
      }
      assignments.emplace_back(slot, sym);  // chunk_end() leaves a free slot for each
      codes[sym] = spares_[slot];
      kept[slot] = true;
    }
    if (auto s = wait_until_read(assignments); !s) return fail(s.error());
    if (auto s = write_spares(assignments, "mapping spare keycodes"); !s) return fail(s.error());
    // Keys sent right after the change can reach a client before it has taken in the new
    // mapping even though the change came first: Chromium fetches the mapping anew when it
    // sees the change and translates the keys queued meanwhile with the old one, so the first
    // character on a remapped keycode came out as nothing or as its previous character. Its
    // answer to a ping sent after the change comes after that fetch. A client that cannot be
    // asked gets the settle time.
    if (ping_window_ == None) {
      std::this_thread::sleep_for(options_.remap_settle);
      return codes;
    }
    if (auto s = confirm_read(); !s) return fail(s.error());
    return codes;
  }

  Status type_chunk(const std::vector<Stroke>& strokes, std::size_t begin, std::size_t end) {
    auto codes = map_spares(strokes, begin, end);
    if (!codes) return fail(codes.error());
    bool shift_down = false, used_spare = false;
    const auto set_shift = [&](bool down) {
      if (down == shift_down) return;
      XTestFakeKeyEvent(display_, shift_code_, down, CurrentTime);
      shift_down = down;
    };
    for (std::size_t i = begin; i < end; ++i) {
      const Stroke& s = strokes[i];
      KeyCode code;
      if (s.code) {
        code = *s.code;
      } else {
        code = codes->at(s.sym);
        used_spare = true;
      }
      set_shift(s.shift);
      XTestFakeKeyEvent(display_, code, True, CurrentTime);
      XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    set_shift(false);
    const Status synced = sync_checked(display_, "typing");
    if (used_spare) {
      const auto now = Clock::now();
      for (const auto& [sym, code] : *codes) {
        const auto slot = std::find(spares_.begin(), spares_.end(), code) - spares_.begin();
        spare_used_[slot] = now;
        spare_unread_[slot] = true;
      }
    }
    return synced;
  }

  Display* display_;
  X11KeyboardOptions options_;
  Clock::duration modifier_budget_;
  std::unordered_map<KeySym, Key> layout_;  // plain level first, then Shift (Caps Lock included)
  KeyCode shift_code_ = 0;
  std::vector<KeyCode> modifier_codes_;
  std::vector<KeyCode> spares_;                // keycodes that carry no keysym
  std::vector<KeySym> spare_syms_;             // what each of them carries for now
  XkbDescPtr xkb_ = nullptr;                   // the keymap as last read, with our spare keysyms
  std::vector<Clock::time_point> spare_used_;  // when each was last typed with
  std::vector<bool> spare_unread_;             // typed with since the client last confirmed it read its keys
  Window root_ = None;
  Atom wm_protocols_ = None, net_wm_ping_ = None;
  Window ping_window_ = None;      // of the current text, or None
  Window looked_up_focus_ = None;  // the focus ping_window_ was found for
  long ping_serial_ = 0;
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
