// Run from a copy in a test's folder, in one of two ways:
// - `restart_probe <file>`: notes its own file, has it replaced by <file> (as an update replaces
//   the program under the same path), then restarts through the GTK desktop. What starts is
//   whatever is at that path now.
// - `restart_probe --from-a-window <report>`: shows the test page in a window and restarts when
//   the page's first command arrives, as the update card's restart does. The copy that starts
//   then writes the children the copy before had into <report> and runs the main loop with no
//   window, for the test to watch its children.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bridge/app_context.hpp"
#include "bridge/page_bridge.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/program_file.hpp"
#include "runtime/runtime.hpp"
#include "support/test_page.hpp"

namespace {

using namespace vekora;

// Handed from the copy before the restart to the one after.
constexpr const char* CHILDREN_BEFORE = "RESTART_PROBE_CHILDREN_BEFORE";

// This process's children, blank-separated.
std::string own_children() {
  std::string all;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (std::string pid; children >> pid;) all += pid + " ";
  }
  return all;
}

Result<std::shared_ptr<platform::DesktopApp>> desktop_with(rt::Runtime& runtime, platform::GlobalShortcuts& shortcuts,
                                                         std::shared_ptr<platform::WebContent> content) {
  return platform::create_desktop({runtime, shortcuts, std::move(content), nullptr, nullptr, nullptr, std::nullopt});
}

int restart_from_a_window(const std::filesystem::path& report) {
  rt::Runtime runtime{1};
  auto shortcuts = platform::create_global_shortcuts();
  if (const char* before = std::getenv(CHILDREN_BEFORE)) {
    auto desktop = desktop_with(runtime, *shortcuts, nullptr);
    if (!desktop) return 3;
    std::ofstream(report.string() + ".part") << before;
    std::filesystem::rename(report.string() + ".part", report);
    return (*desktop)->run({});
  }
  std::weak_ptr<platform::DesktopApp> weak;
  auto content = std::make_shared<bridge::PageBridge>(bridge::PageBridgeOptions{
      bridge::TEST_PAGE_ASSETS,
      [&weak](bridge::CommandCall) {
        // The page runs, so its web processes do: what they are goes to the next copy.
        ::setenv(CHILDREN_BEFORE, own_children().c_str(), 1);
        if (auto desktop = weak.lock()) desktop->restart();
        return false;
      },
      bridge::window_capability(), "0.9.15"});
  auto desktop = desktop_with(runtime, *shortcuts, content);
  if (!desktop) return 3;
  weak = *desktop;
  return (*desktop)->run([&] {
    if (!(*desktop)->build_window({.label = "main", .url = "index.html", .title = "restart probe"})) std::_Exit(4);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--from-a-window") return restart_from_a_window(argv[2]);
  const std::filesystem::path& self = platform::program_file();
  if (argc < 2 || self.empty()) return 2;
  rt::Runtime runtime{1};
  auto shortcuts = platform::create_global_shortcuts();
  auto desktop = desktop_with(runtime, *shortcuts, nullptr);
  if (!desktop) {
    std::fprintf(stderr, "%s\n", desktop.error().full_text().c_str());
    return 3;
  }
  std::filesystem::rename(argv[1], self);
  (*desktop)->restart();
}
