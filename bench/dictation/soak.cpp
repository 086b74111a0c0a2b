// Long use of the real program: many dictations in a row against the fake speech server, then
// one dictation that folds its connection in silence and wakes on speech again and again. It
// prints the main process's resident memory, threads and descriptors before, between and after;
// these should stay flat. Asserts nothing; takes about eleven minutes.
//
//   ./scripts/with-test-desktop.sh build/bench/dictation/bench_soak [dictations] [wakes]
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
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

constexpr const char* HOTKEY = "ctrl+shift+space";
// Longer than the hotkey's debounce.
constexpr auto PAST_DEBOUNCE = 600ms;

long status_field(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

long descriptors(pid_t pid) {
  long n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++n;
  }
  return n;
}

// The index of the first speech connection at or after from. The overlay page also asks the same
// server for notices, and those requests are recorded as connections too.
std::optional<std::size_t> speech_connection(const test::FakeSpeechServer& server, std::size_t from,
                                             std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (std::size_t i = from; std::chrono::steady_clock::now() < deadline;) {
    if (i < server.connection_count()) {
      if (server.connection(i).target.rfind("/stt?", 0) == 0) return i;
      ++i;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

void report(pid_t pid, const char* when) {
  std::printf("%-28s RSS %6ld KiB  threads %3ld  descriptors %3ld\n", when, status_field(pid, "VmRSS"),
              status_field(pid, "Threads"), descriptors(pid));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int dictations = argc > 1 ? std::atoi(argv[1]) : 200;
  const int wakes = argc > 2 ? std::atoi(argv[2]) : 10;
  test::TempHome home;
  test::FakeSpeechServer server;
  server.set_default_script({fake::wait_for_audio_bytes(3200),
                             fake::send_tokens({{"안녕하세요", true, 0, 400}}), fake::wait_for_end_of_audio(),
                             fake::send_finished()});
  vekora::Config config = vekora::default_config();
  config.server_url = server.server_url();
  config.auth_token = "soak";
  if (!vekora::write_config(config)) return 1;

  // The default sink plays silence in real time, so its monitor (the default source) delivers
  // audio as a microphone does; speech goes on top of it to wake a folded connection.
  const std::string silence = (home.root() / "silence.wav").string();
  const std::string speech = (home.root() / "speech.wav").string();
  std::system(("sox -n -r 48000 -c 2 " + silence + " trim 0 1200").c_str());
  std::system(("espeak-ng -v ko -w " + speech + " '안녕하세요. 다시 말합니다.'").c_str());
  test::ProgramUnderTest player("paplay", {"--latency-msec=10", silence});

  test::ProgramUnderTest program(VEKORA_BINARY);
  if (!test::TrayOnBus::find(program.pid(), "main", 30s)) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  report(program.pid(), "before");

  for (int i = 0; i < dictations; ++i) {
    const auto from = server.connection_count();
    test::send_keys(HOTKEY);
    const auto index = speech_connection(server, from);
    const bool heard = index && server.wait_for(*index, [](const test::ConnectionRecord& r) {
      return r.binary_bytes() >= 3200;
    });
    std::this_thread::sleep_for(PAST_DEBOUNCE);
    test::send_keys(HOTKEY);
    if (!heard || !server.wait_for_end(*index)) {
      const std::string log = home.app_log();
      std::fprintf(stderr, "dictation %d did not run through (%s); the end of app.log:\n%s\n", i + 1,
                   heard ? "its connection did not end" : "no audio reached the server",
                   log.substr(log.size() > 1500 ? log.size() - 1500 : 0).c_str());
      return 1;
    }
    std::this_thread::sleep_for(PAST_DEBOUNCE);
    if ((i + 1) % 50 == 0) report(program.pid(), ("after " + std::to_string(i + 1) + " dictations").c_str());
  }

  // One dictation that folds after its silence and wakes on speech, wakes times.
  const auto from = server.connection_count();
  test::send_keys(HOTKEY);
  auto connection = speech_connection(server, from);
  for (int w = 0; w <= wakes; ++w) {
    if (!connection || !server.wait_for_end(*connection, 60s)) {
      std::fprintf(stderr, "connection %d did not fold\n", w + 1);
      return 1;
    }
    if (w == wakes) break;
    const auto next = *connection + 1;
    std::system(("paplay " + speech).c_str());
    connection = speech_connection(server, next, std::chrono::seconds(20));
    if (!connection) {
      std::fprintf(stderr, "wake %d did not reconnect\n", w + 1);
      return 1;
    }
    report(program.pid(), ("after wake " + std::to_string(w + 1)).c_str());
  }
  std::this_thread::sleep_for(PAST_DEBOUNCE);
  test::send_keys(HOTKEY);
  std::this_thread::sleep_for(2s);
  report(program.pid(), "after");
  return 0;
}
