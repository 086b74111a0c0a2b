// Global shortcuts on X11: passive key grabs on the root window of a connection of our own,
// read from the default GLib main context.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>
// Xlib's own `Status` macro would hide the program's result type.
#undef Status

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/accelerator.hpp"
#include "platform/desktop/linux/x11_keys.hpp"
#include "platform/desktop/shortcuts.hpp"
#include "platform/linux/x11_error_trap.hpp"

namespace vekora::platform {
namespace {

// The modifier bits (Mod1..Mod5) that the key producing keysym sets, 0 when none does.
unsigned modifier_mask_of(Display* display, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

constexpr unsigned MODIFIER_BITS =
    ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

class X11Shortcuts final : public GlobalShortcuts {
 public:
  X11Shortcuts() = default;
  ~X11Shortcuts() override {
    if (display_ == nullptr) return;
    (void)unregister_all();
    g_source_destroy(source_);
    g_source_unref(source_);
    XCloseDisplay(display_);
  }

  Status register_shortcut(std::string_view text, Handler handler) override {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return fail(accelerator.error());
    if (auto opened = open_display(); !opened) return opened;

    const KeyCode keycode = XKeysymToKeycode(display_, x11_keysym(accelerator->key));
    if (keycode == 0) {
      return fail(Error("the keyboard has no key for `" + std::string(text) + "`"));
    }
    const unsigned mask = x11_mask(accelerator->modifiers);
    for (const auto& r : registrations_) {
      if (r.keycode == keycode && r.mask == mask) {
        return fail(Error("the key combination `" + std::string(text) + "` is already registered" +
                          (r.text == text ? std::string() : " as `" + r.text + "`")));
      }
    }

    XSync(display_, False);  // errors of earlier requests are not this trap's
    X11ErrorTrap trap(display_);
    for (unsigned locks : lock_variants()) {
      XGrabKey(display_, keycode, mask | locks, DefaultRootWindow(display_), False, GrabModeAsync,
               GrabModeAsync);
    }
    if (const int code = trap.finish(); code != Success) {
      ungrab(keycode, mask);
      if (code == BadAccess) {
        return fail(Error("another program already holds the key combination `" + std::string(text) + "`"));
      }
      return fail(Error("the X server refused to grab `" + std::string(text) + "` (X error " +
                        std::to_string(code) + ")"));
    }
    registrations_.push_back({std::string(text), keycode, mask, std::move(handler)});
    return {};
  }

  Status unregister_all() override {
    if (display_ == nullptr || registrations_.empty()) return {};
    XSync(display_, False);
    X11ErrorTrap trap(display_);
    for (const auto& r : registrations_) {
      for (unsigned locks : lock_variants()) {
        XUngrabKey(display_, r.keycode, r.mask | locks, DefaultRootWindow(display_));
      }
    }
    registrations_.clear();
    if (const int code = trap.finish(); code != Success) {
      return fail(
          Error("the X server refused to release the key grabs (X error " + std::to_string(code) + ")"));
    }
    return {};
  }

 private:
  struct Registration {
    std::string text;
    KeyCode keycode;
    unsigned mask;
    Handler handler;
    bool held = false;
  };

  struct EventSource {
    GSource base;
    GPollFD poll;
    X11Shortcuts* owner;
  };

  Status open_display() {
    if (display_ != nullptr) return {};
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      return fail(Error("there is no X display to register the shortcut with (DISPLAY is not set)"));
    }
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
      return fail(Error("cannot connect to the X display `" + std::string(name) + "`"));

    // A held key then repeats its press only, without a release before each repeat.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    numlock_mask_ = modifier_mask_of(display_, XK_Num_Lock);
    alt_mask_ = modifier_mask_of(display_, XK_Alt_L);
    if (alt_mask_ == 0) alt_mask_ = Mod1Mask;
    super_mask_ = modifier_mask_of(display_, XK_Super_L);
    if (super_mask_ == 0) super_mask_ = Mod4Mask;

    static GSourceFuncs funcs = {
        &X11Shortcuts::prepare, &X11Shortcuts::check, &X11Shortcuts::dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(EventSource));
    auto* source = reinterpret_cast<EventSource*>(source_);
    source->owner = this;
    source->poll.fd = ConnectionNumber(display_);
    source->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_source_add_poll(source_, &source->poll);
    g_source_set_name(source_, "vekora global shortcuts");
    g_source_attach(source_, nullptr);
    return {};
  }

  unsigned x11_mask(std::uint8_t modifiers) const {
    unsigned mask = 0;
    if (modifiers & MOD_CTRL) mask |= ControlMask;
    if (modifiers & MOD_SHIFT) mask |= ShiftMask;
    if (modifiers & MOD_ALT) mask |= alt_mask_;
    if (modifiers & MOD_SUPER) mask |= super_mask_;
    return mask;
  }

  // A grab matches the modifier state exactly, so each combination is grabbed once for every
  // state of Caps Lock and Num Lock.
  std::array<unsigned, 4> lock_variants() const {
    return {0u, LockMask, numlock_mask_, LockMask | numlock_mask_};
  }

  void ungrab(KeyCode keycode, unsigned mask) {
    XSync(display_, False);
    X11ErrorTrap trap(display_);
    for (unsigned locks : lock_variants())
      XUngrabKey(display_, keycode, mask | locks, DefaultRootWindow(display_));
  }

  void handle(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      return;
    }
    if (event.type != KeyPress && event.type != KeyRelease) return;
    const XKeyEvent& key = event.xkey;
    Registration* hit = nullptr;
    if (event.type == KeyPress) {
      const unsigned mask = key.state & MODIFIER_BITS & ~numlock_mask_;
      for (auto& r : registrations_) {
        if (r.keycode == key.keycode && r.mask == mask) hit = &r;
      }
      if (hit == nullptr || hit->held) return;  // not ours, or an auto-repeat
      hit->held = true;
    } else {
      // Tools that send key combinations (and some users) let go of the modifiers before the
      // key, so a release is matched by its key alone.
      for (auto& r : registrations_) {
        if (r.keycode == key.keycode && r.held) hit = &r;
      }
      if (hit == nullptr) return;
      hit->held = false;
    }
    // The handler may register or unregister shortcuts, so it gets copies.
    const std::string text = hit->text;
    const Handler handler = hit->handler;
    if (handler) handler(text, event.type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released);
  }

  // Requests are always followed by XSync, which may read events into Xlib's queue: those
  // are there without the socket becoming readable.
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return XEventsQueued(reinterpret_cast<EventSource*>(source)->owner->display_, QueuedAlready) > 0;
  }
  static gboolean check(GSource* source) {
    auto* s = reinterpret_cast<EventSource*>(source);
    return ((s->poll.revents & G_IO_IN) != 0 && XPending(s->owner->display_) > 0) ||
           XEventsQueued(s->owner->display_, QueuedAlready) > 0;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    X11Shortcuts* self = reinterpret_cast<EventSource*>(source)->owner;
    while (XPending(self->display_) > 0) {
      XEvent event;
      XNextEvent(self->display_, &event);
      self->handle(event);
    }
    return G_SOURCE_CONTINUE;
  }

  Display* display_ = nullptr;
  GSource* source_ = nullptr;
  unsigned numlock_mask_ = 0;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  std::vector<Registration> registrations_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_global_shortcuts() { return std::make_unique<X11Shortcuts>(); }

}  // namespace vekora::platform
