/*
 * Keeps the overlay page's state and latest notice in process-wide slots, and builds, places and
 * shows the overlay window. The window exists once, under OVERLAY_LABEL: ensure_overlay and
 * prepare_overlay look it up first and build only when it is absent, so later calls only show it.
 * The page's data leaves through serialize_overlay_state and overlay_notice_json.
 * show_overlay_notice stores the notice before emitting it, so a page that loads later still finds
 * it.
 */
#include "dictation/session/overlay.hpp"

#include <algorithm>

#include "config/config_store.hpp"
#include "core/json.hpp"
#include "core/slot.hpp"
#include "log/log.hpp"
#include "protocol/events.hpp"

namespace vekora::dictation {

namespace {
constexpr double OVERLAY_WIDTH = 320.0;
constexpr double OVERLAY_HEIGHT = 72.0;
constexpr double RIGHT_MARGIN = 16.0;
constexpr double TOP = 24.0;

// Reset at every dictation start; the foreground tracker and the opacity command change it.
Slot<OverlayState> OVERLAY_STATE;
// The latest notice, kept for a page that loads after the event went out.
Slot<OverlayNotice> PENDING_OVERLAY_NOTICE;
}  // namespace

platform::WindowOptions overlay_window_options() {
  platform::WindowOptions o;
  o.label = std::string(OVERLAY_LABEL);
  o.url = "index.html?overlay=1";
  o.title = "overlay";
  o.inner_size = {OVERLAY_WIDTH, OVERLAY_HEIGHT};
  // Hidden so it can be placed before it first appears; ensure_overlay shows it.
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.shadow = false;
  o.always_on_top = true;
  o.skip_taskbar = true;
  // The overlay must never take the keyboard focus from the application being dictated into.
  o.focused = false;
  o.focusable = false;
  return o;
}

std::optional<OverlayState> overlay_state() { return OVERLAY_STATE.get(); }

void set_overlay_state(OverlayState state) { OVERLAY_STATE.replace(std::move(state)); }

// Before the first set_overlay_state there is no stored state, so this changes nothing.
void set_overlay_opacity(std::uint8_t percent) {
  OVERLAY_STATE.modify([percent](OverlayState& state) { state.opacity = percent; });
}

void set_overlay_app(std::string name, std::optional<std::string> icon) {
  OVERLAY_STATE.modify([&](OverlayState& state) {
    state.app_name = std::move(name);
    state.app_icon = std::move(icon);
  });
}

std::optional<OverlayNotice> pending_overlay_notice() { return PENDING_OVERLAY_NOTICE.get(); }

std::optional<OverlayNotice> take_overlay_notice() { return PENDING_OVERLAY_NOTICE.take(); }

void set_pending_overlay_notice(OverlayNotice notice) { PENDING_OVERLAY_NOTICE.replace(std::move(notice)); }

void reset_overlay_state() {
  OVERLAY_STATE.clear();
  PENDING_OVERLAY_NOTICE.clear();
}

std::string serialize_overlay_state(const OverlayState& state) {
  // Built by hand so the members keep their documented order; the icon is either a JSON string or
  // null.
  std::string out = "{\"app_name\":" + json_string(state.app_name) + ",\"app_icon\":";
  out += state.app_icon ? json_string(*state.app_icon) : "null";
  out += ",\"opacity\":" + std::to_string(state.opacity) + "}";
  return out;
}

std::string overlay_notice_json(const OverlayNotice& notice) {
  // With no settings button the action is the empty string, not absent.
  return compact_json(Json{{"action", notice.open_settings ? "open_settings" : ""}, {"text", notice.text}});
}

platform::LogicalPosition overlay_default_position(const platform::Monitor& monitor,
                                                   std::optional<platform::PhysicalSize> outer_size) {
  // Physical sizes become logical by dividing by the scale. A 2880 px monitor at scale 2 is 1440
  // wide and a 640 px window is 320, so x = 1440 - 320 - 16 = 1104.
  const double scale = monitor.scale_factor;
  const double monitor_width = monitor.size.width / scale;
  const double window_width = outer_size ? outer_size->width / scale : OVERLAY_WIDTH;
  // Clamped at 0, so on a monitor narrower than the window plus the margin the window sits at the
  // left edge.
  return {std::max(monitor_width - window_width - RIGHT_MARGIN, 0.0), TOP};
}

namespace {

// A new overlay window, hidden, at its default place; none when it can't be built.
std::shared_ptr<platform::Window> build_overlay(const platform::AppHandle& app) {
  auto built = app->build_window(overlay_window_options());
  if (!built) {
    log_line("오버레이 생성 실패: " + built.error().message());
    return nullptr;
  }
  auto window = *built;
  // With no known monitor the window stays where the platform put it; a failed move is ignored.
  if (auto monitor = window->current_monitor(); monitor && *monitor) {
    auto outer = window->outer_size();
    const auto position = overlay_default_position(
        **monitor, outer ? std::optional<platform::PhysicalSize>(*outer) : std::nullopt);
    (void)window->set_position(position);
  }
  return window;
}

}  // namespace

std::shared_ptr<platform::Window> ensure_overlay(const platform::AppHandle& app) {
  // Looked up by label, so a window built earlier, by prepare_overlay too, is reused and only
  // shown.
  if (auto existing = app->get_window(OVERLAY_LABEL)) {
    (void)existing->show();
    return existing;
  }
  auto window = build_overlay(app);
  if (window) (void)window->show();
  return window;
}

void prepare_overlay(const platform::AppHandle& app) {
  // Builds without showing, since the window is created hidden.
  if (!app->get_window(OVERLAY_LABEL)) (void)build_overlay(app);
}

// The config is checked first, so token_stored runs only when the indicator is shown.
bool overlay_worth_preparing() { return load_config_without_token().show_indicator && token_stored(); }

void prepare_overlay_if_worthwhile(const platform::AppHandle& app) {
  // Posted rather than called, so the caller returns at once; a post that fails is ignored.
  if (overlay_worth_preparing()) (void)app->run_on_main([app] { prepare_overlay(app); });
}

void show_overlay_notice(const platform::AppHandle& app, std::string_view text, bool open_settings) {
  log_line("알림 표시: " + std::string(text));
  // When the overlay can't be built, the notice is neither stored nor emitted.
  if (!ensure_overlay(app)) return;
  OverlayNotice notice{std::string(text), open_settings};
  // Stored before the emit, so a page that hasn't loaded yet can still fetch it.
  set_pending_overlay_notice(notice);
  (void)app->emit(protocol::events::OVERLAY_NOTICE, overlay_notice_json(notice));
}

void ensure_overlay_on_main(const platform::AppHandle& app) { (void)ensure_overlay(app); }

}  // namespace vekora::dictation
