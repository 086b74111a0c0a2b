// From invoke('get_config') in a page to its resolved promise, through the real WebKitGTK
// window, the page bridge and the command table: 1000 calls one after another, timed in the
// page. Prints the median and the 99th percentile; asserts nothing. The page's clock may be
// coarsened to whole milliseconds by the engine, and a loaded machine shows in the tail.
//
//   bench/commands.sh      (runs it on a private test desktop)
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/windows.hpp"
#include "bridge/app_context.hpp"
#include "bridge/assets.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/dispatcher.hpp"
#include "config/config.hpp"
#include "config/config_store.hpp"
#include "core/json.hpp"
#include "gtk_test_support.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/desktop/shortcuts.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace {

constexpr int CALLS = 1000;

// A record of a user who has filled in their settings.
vekora::Config sample_config() {
  vekora::Config config = vekora::default_config();
  config.auth_token = "bench-token";
  for (int i = 0; i < 50; ++i) config.terms.push_back("용어 " + std::to_string(i));
  config.context_general = {{"분야", "의료"}, {"이름", "베코라"}};
  return config;
}

int run() {
  using namespace vekora;
  test::TempHome home;
  if (!write_config(sample_config())) throw std::runtime_error("cannot write config.json");
  rt::Runtime runtime{2};
  auto shortcuts = platform::create_global_shortcuts();
  auto table = std::make_shared<const commands::CommandTable>(commands::command_table(
      {.show_settings_window_on_main = show_settings_window_on_main, .site_root_url = ""}));
  auto content = std::make_shared<bridge::PageBridge>(bridge::PageBridgeOptions{
      bridge::EMBEDDED_ASSETS, commands::invoke_handler(table), bridge::window_capability(), "0.9.15"});
  auto desktop = platform::create_desktop({runtime, *shortcuts, content, on_window_event,
                                           platform::open_with_default_handler, nullptr, std::nullopt});
  if (!desktop) throw std::runtime_error(desktop.error().full_text());
  if (!(*desktop)->build_window(settings_window_options()))
    throw std::runtime_error("cannot build the window");
  WebKitWebView* view = test::web_view_of(test::toplevel_titled("베코라 설정"));
  if (!view || !test::page_until(view, "window.__VEKORA__ && document.readyState === 'complete'")) {
    throw std::runtime_error("the page did not start");
  }
  // get_overlay_state does no file work: its figures are the transport's share.
  for (const char* command : {"get_config", "get_overlay_state"}) {
    const auto samples =
        test::run_in_page(view, "const out = []; for (let i = 0; i < " + std::to_string(CALLS) +
                                    "; ++i) { const t = performance.now(); "
                                    "await __VEKORA__.invoke('" +
                                    command +
                                    "'); "
                                    "out.push(performance.now() - t); } return out;");
    if (!samples) throw std::runtime_error("the calls failed in the page");
    auto ms = Json::parse(*samples).get<std::vector<double>>();
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
      return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    std::printf("invoke('%s') -> resolved, %zu calls: median %.3f ms, p99 %.3f ms, max %.3f ms\n", command,
                ms.size(), at(0.5), at(0.99), ms.back());
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
}
