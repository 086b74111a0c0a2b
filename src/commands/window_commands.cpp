// The overlay window and what the pages read of native state; restarting, the settings window
// and the maker's links.
#include <cstdlib>

#include "command_sets.hpp"
#include "commands/overlay_position.hpp"
#include "dictation/session/overlay.hpp"
#include "protocol/commands.hpp"
#include "services/update_state.hpp"

namespace vekora::commands {

namespace {

namespace names = protocol::commands;
namespace args = protocol::args;

// These are failure texts for the page, turned into std::string at each fail call. MAIN_LOOP_GONE
// answers when run_on_main refuses a job.
constexpr std::string_view NO_OVERLAY_WINDOW = "overlay 창이 없습니다";
constexpr std::string_view ADDRESS_NOT_ALLOWED = "허용되지 않은 주소입니다";
constexpr std::string_view BROWSER_FAILED = "브라우저 실행 실패: ";
constexpr std::string_view MAIN_LOOP_GONE = "the main loop is not running";

// Looks the overlay up by its label on every call, so a closed overlay shows up as null, which
// each caller checks.
std::shared_ptr<platform::Window> overlay_window(const platform::AppHandle& app) {
  return app->get_window(dictation::OVERLAY_LABEL);
}

// Reads the physical outer position and the window's own scale factor; either failure answers with
// its error text. The answer is a compact JSON array in logical pixels: physical 300, 150 at scale
// 1.5 answers [200,100].
Answer overlay_get_position(const platform::AppHandle& app) {
  auto window = overlay_window(app);
  if (!window) return fail(std::string(NO_OVERLAY_WINDOW));
  auto physical = window->outer_position();
  if (!physical) return fail(physical.error().full_text());
  auto scale = window->scale_factor();
  if (!scale) return fail(scale.error().full_text());
  const OverlayPosition p = logical_overlay_position(*physical, *scale);
  return compact_json(Json::array({p.x, p.y}));
}

Answer overlay_set_position(const platform::AppHandle& app, std::int32_t x, std::int32_t y) {
  auto window = overlay_window(app);
  // A missing overlay is not an error here: the call answers null and moves nothing.
  if (!window) return null_answer();
  // The monitor the position falls on, not the one the window is on now: a position stored on
  // a second monitor is restored there.
  std::vector<platform::Monitor> monitors;
  // A failed monitor query leaves the list empty, and then the target only raises negative
  // coordinates to 0.
  if (auto found = app->monitors()) monitors = std::move(found).value();
  // The outer size is read only when there is a monitor, since the clamp ignores it otherwise. An
  // unreadable size stays empty, so the fallback size applies.
  std::optional<platform::PhysicalSize> size;
  if (!monitors.empty()) {
    if (auto outer = window->outer_size()) size = *outer;
  }
  (void)window->set_position(clamped_overlay_target({x, y}, monitors, size));
  return null_answer();
}

Answer overlay_set_visible(const platform::AppHandle& app, bool visible) {
  // The result of show or hide is dropped, and a missing window is ignored.
  if (auto window = overlay_window(app)) (void)(visible ? window->show() : window->hide());
  return null_answer();
}

Answer overlay_drag_start(const platform::AppHandle& app) {
  auto window = overlay_window(app);
  if (!window) return null_answer();
  // Unlike setting the position or visibility, a drag that can't start reports its error text to
  // the page.
  if (auto dragging = window->start_dragging(); !dragging) return fail(dragging.error().full_text());
  return null_answer();
}

// Hands job to the main thread without waiting for it.
Answer post_to_main(const platform::AppHandle& app, std::function<void()> job) {
  // False from run_on_main means the job was not queued. A queued job's own outcome never reaches
  // this answer.
  if (!app->run_on_main(std::move(job))) return fail(std::string(MAIN_LOOP_GONE));
  return null_answer();
}

template <class T, class Write>
Answer optional_json(const std::optional<T>& value, Write write) {
  // An absent value answers the JSON text null; a present one answers whatever write makes of it.
  return value ? write(*value) : std::string("null");
}

// Only the maker's own pages: the address must start with the site's root, byte for byte, so
// a look-alike host ("…com.evil/") or another scheme is refused.
Answer open_external(const platform::AppHandle& app, const std::string& site_root, const std::string& url) {
  // Checked before anything is opened, so a refused address never reaches the browser.
  if (!url.starts_with(site_root)) return fail(std::string(ADDRESS_NOT_ALLOWED));
  if (auto opened = app->open_url(url); !opened)
    return fail(std::string(BROWSER_FAILED) + opened.error().full_text());
  return null_answer();
}

}  // namespace

// Each handler's extra parameters come, in order, from the argument readers listed after it.
void add_window_commands(CommandTable& table, const CommandDeps& deps) {
  using platform::AppHandle;
  table.add(sync_command(names::OVERLAY_GET_POSITION, overlay_get_position));
  table.add(
      sync_command(names::OVERLAY_SET_POSITION, overlay_set_position, i32_arg(args::X), i32_arg(args::Y)));
  table.add(sync_command(names::OVERLAY_SET_VISIBLE, overlay_set_visible, bool_arg(args::VISIBLE)));
  table.add(sync_command(names::OVERLAY_DRAG_START, overlay_drag_start));
  // The answer comes as soon as the job is queued. ensure_overlay_on_main runs later on the main
  // thread with its own copy of the handle.
  table.add(async_command(names::OVERLAY_ENSURE_VISIBLE, [](AppHandle app) -> rt::Task<Answer> {
    co_return post_to_main(app, [app] { dictation::ensure_overlay_on_main(app); });
  }));
  table.add(sync_command(names::GET_OVERLAY_STATE, [](const AppHandle&) {
    return optional_json(dictation::overlay_state(), dictation::serialize_overlay_state);
  }));
  table.add(sync_command(names::GET_OVERLAY_NOTICE, [](const AppHandle&) {
    return optional_json(dictation::take_overlay_notice(), dictation::overlay_notice_json);
  }));
  table.add(sync_command(names::GET_UPDATE_STATE, [](const AppHandle&) {
    return optional_json(services::cached_update_state(), services::update_state_json);
  }));
  // The restarting state is published first, since nothing after restart runs.
  table.add(sync_command(names::UPDATE_RESTART, [](const AppHandle& app) -> Answer {
    services::publish_update_state(app, services::UpdateState::restarting());
    app->restart();
    // restart() never returns; GCC loses its [[noreturn]] through the virtual call.
    std::abort();
  }));
  // The show callback from deps runs on the main thread, posted without waiting.
  table.add(async_command(names::OPEN_SETTINGS,
                          [show = deps.show_settings_window_on_main](AppHandle app) -> rt::Task<Answer> {
                            co_return post_to_main(app, [app, show] { show(app); });
                          }));
  table.add(sync_command(
      names::OPEN_EXTERNAL,
      [site_root = deps.site_root_url](const AppHandle& app, const std::string& url) {
        return open_external(app, site_root, url);
      },
      text_arg(args::URL)));
}

// Builds one table from the four command groups; only the config group takes no deps.
CommandTable command_table(const CommandDeps& deps) {
  CommandTable table;
  add_config_commands(table);
  add_window_commands(table, deps);
  add_account_commands(table, deps);
  add_service_commands(table, deps);
  return table;
}

}  // namespace vekora::commands
