// The overlay's cost while dictating: CPU of the program's web process (the overlay's page)
// and of the program itself during seconds of a dictation whose speech keeps the level moving,
// against the fake speech server. The target for the web process is under 3 % of one core.
// Prints the figures; asserts nothing.
//
//   ./scripts/with-test-desktop.sh build/bench/dictation/bench_overlay_cpu [seconds]
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "config/config_store.hpp"
#include "support/fake_speech_server.hpp"
#include "support/program_under_test.hpp"
#include "support/temp_home.hpp"
#include "support/tray_dbus.hpp"

using namespace std::chrono_literals;
namespace test = vekora::test;
namespace fake = test::fake_stt;

namespace {

struct ProcessStat {
  pid_t parent = 0;
  std::string name;
  long ticks = 0;  // user + system
};

std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcessStat s;
  s.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 4) s.parent = static_cast<pid_t>(std::stol(field));
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  s.ticks = utime + stime;
  return s;
}

// CPU ticks of the program's child processes whose name starts with prefix.
long children_ticks(pid_t program, const std::string& prefix) {
  long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto s = process_stat(static_cast<pid_t>(std::stol(name)));
    if (s && s->parent == program && s->name.rfind(prefix, 0) == 0) total += s->ticks;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  test::TempHome home;
  test::FakeSpeechServer server;
  // Every connection (the page's notice request reaches the same server): it listens until the
  // dictation ends.
  server.set_default_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  vekora::Config config = vekora::default_config();
  config.server_url = server.server_url();
  config.auth_token = "bench";
  if (!vekora::write_config(config)) return 1;
  const std::string speech = (home.root() / "speech.wav").string();
  std::system(
      ("espeak-ng -v ko -w " + speech + " '안녕하세요. 오늘은 날씨가 참 좋습니다. 반갑습니다.'").c_str());

  test::ProgramUnderTest program(VEKORA_BINARY);
  if (!test::TrayOnBus::find(program.pid(), "main", 30s)) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  test::send_keys("ctrl+shift+space");
  const bool shown = test::eventually([&] {
    auto overlays = test::windows_named(program.pid(), "overlay");
    return overlays.size() == 1 && test::is_viewable(overlays[0]);
  });
  if (!server.wait_for_connections(1) || !shown) {
    std::fprintf(stderr, "no dictation with its overlay:\n%s\n", home.app_log().c_str());
    return 1;
  }
  std::atomic<bool> speaking = true;
  std::thread player([&] {
    while (speaking) std::system(("paplay " + speech).c_str());
  });
  std::this_thread::sleep_for(3s);  // the page settled, the speech under way

  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long web_before = children_ticks(program.pid(), "WebKitWebProces");
  const long own_before = process_stat(program.pid())->ticks;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long web = children_ticks(program.pid(), "WebKitWebProces") - web_before;
  const long own = process_stat(program.pid())->ticks - own_before;
  speaking = false;
  player.join();
  test::send_keys("ctrl+shift+space");

  const auto line = [&](const char* what, long ticks) {
    const double cpu = static_cast<double>(ticks) / static_cast<double>(ticks_per_second);
    std::printf("%-12s %.2f s CPU in %d s = %.1f %% of one core\n", what, cpu, seconds,
                100.0 * cpu / seconds);
  };
  const char* compositing = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  // WebKit reads any value but "0" as off.
  std::printf("web view compositing: %s\n",
              compositing && std::string_view(compositing) != "0" ? "off" : "on");
  line("web process", web);
  line("program", own);
  return 0;
}
