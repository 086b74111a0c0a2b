// The overlay window: created on demand, then only shown and hidden; the state the overlay
// page shows, and the notices it pops up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.hpp"

namespace vekora::dictation {

inline constexpr std::string_view OVERLAY_LABEL = "overlay";

struct OverlayState {
  std::string app_name;
  std::optional<std::string> app_icon;
  std::uint8_t opacity = 0;  // percent, 0..100
  bool operator==(const OverlayState&) const = default;
};

struct OverlayNotice {
  std::string text;
  bool open_settings = false;
  bool operator==(const OverlayNotice&) const = default;
};

// The state the overlay page shows; none before the first dictation.
std::optional<OverlayState> overlay_state();
// Replaces the stored state: every dictation's start does.
void set_overlay_state(OverlayState state);
// Changes the opacity of the stored state when there is one.
void set_overlay_opacity(std::uint8_t percent);
// Changes the application of the stored state when there is one (the foreground tracker).
void set_overlay_app(std::string name, std::optional<std::string> icon);

// The latest notice, kept for a page that loads after the event went out; left in place.
std::optional<OverlayNotice> pending_overlay_notice();
// The latest notice, once: none is left.
std::optional<OverlayNotice> take_overlay_notice();
// Remembers notice as the latest, in place of the one before.
void set_pending_overlay_notice(OverlayNotice notice);

// No state and no notice, as before the first dictation (for tests).
void reset_overlay_state();

// {"app_name":…,"app_icon":…|null,"opacity":N}, members always present, in this order.
std::string serialize_overlay_state(const OverlayState& state);
// {"action":"open_settings"|"","text":…}
std::string overlay_notice_json(const OverlayNotice& notice);

// Where a newly built overlay goes: 16 px from the right edge of the monitor, 24 px from the
// top, measured from the desktop's origin; the window counts as 320 px wide when its outer
// size is unknown.
platform::LogicalPosition overlay_default_position(const platform::Monitor& monitor,
                                                   std::optional<platform::PhysicalSize> outer_size);

// How the overlay window is built: 320 x 72, hidden until placed, transparent, undecorated,
// above the other windows, out of the taskbar, and never taking the keyboard focus.
platform::WindowOptions overlay_window_options();

// Shows the overlay window, building and placing it the first time; none when it can't be
// built. Callable from any thread.
std::shared_ptr<platform::Window> ensure_overlay(const platform::AppHandle& app);

// Builds and places the overlay window without showing it, unless it exists: its page loads
// while nobody waits for it, and the first ensure_overlay only shows it. Callable from any
// thread.
void prepare_overlay(const platform::AppHandle& app);

// Whether the overlay is worth preparing before any dictation asks for it: the indicator is
// shown and a session token is stored, so the next hotkey press shows it. A program that can't
// dictate, or shows no indicator, keeps the memory. Reads config.json alone, never the keyring,
// so the start and the commands may ask without putting up its prompt.
bool overlay_worth_preparing();

// Posts prepare_overlay to the main thread when the overlay is worth preparing, and returns at
// once: the caller (a command answering the page, a sign-in) doesn't wait for the web view.
// Callable from any thread.
void prepare_overlay_if_worthwhile(const platform::AppHandle& app);

// Shows a notice bubble in the overlay (and remembers it for the page).
void show_overlay_notice(const platform::AppHandle& app, std::string_view text, bool open_settings);

// The main-thread job behind the page's request to see the overlay.
void ensure_overlay_on_main(const platform::AppHandle& app);

}  // namespace vekora::dictation
