// How long the real program takes from a hotkey press to the first audio frame reaching the
// speech server on loopback: the microphone opening, the connection, the configuration
// message and the first 100 ms of audio (a frame carries at least 100 ms). The sound
// server's default sink plays silence the whole time at a low latency, so its monitor (the
// default source) delivers in real time as a microphone does. Prints the figures of repeated
// dictations; asserts nothing.
//
//   ./scripts/with-test-desktop.sh build/bench/dictation/bench_press_to_first_frame [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/config_store.hpp"
#include "support/fake_speech_server.hpp"
#include "support/program_under_test.hpp"
#include "support/temp_home.hpp"
#include "support/tray_dbus.hpp"

using namespace std::chrono_literals;
namespace test = vekora::test;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  test::TempHome home;
  test::FakeSpeechServer server;
  server.set_default_script({test::fake_stt::wait_for_end_of_audio(), test::fake_stt::send_finished()});
  vekora::Config config = vekora::default_config();
  config.server_url = server.server_url();
  config.auth_token = "bench";
  config.show_indicator = false;  // the first overlay build is a one-off cost of its own
  if (!vekora::write_config(config)) return 1;

  const std::string silence = (home.root() / "silence.wav").string();
  std::system(("sox -n -r 48000 -c 2 " + silence + " trim 0 600").c_str());
  // A low latency, so that the null sink renders (and its monitor delivers) in small blocks.
  test::ProgramUnderTest player("paplay", {"--latency-msec=10", silence});

  test::ProgramUnderTest program(VEKORA_BINARY);
  if (!test::TrayOnBus::find(program.pid(), "main", 30s)) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);

  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto pressed = std::chrono::steady_clock::now();
    test::send_keys("ctrl+shift+space");
    const bool framed = server.wait_for(static_cast<std::size_t>(i), [](const test::ConnectionRecord& r) {
      return !r.binary_messages().empty();
    });
    if (!framed) {
      std::fprintf(stderr, "run %d: no audio frame arrived\n", i);
      break;
    }
    const auto first = server.connection(static_cast<std::size_t>(i)).binary_messages().front()->at;
    ms.push_back(std::chrono::duration<double, std::milli>(first - pressed).count());
    std::this_thread::sleep_for(600ms);  // past the debounce
    test::send_keys("ctrl+shift+space");
    server.wait_for_end(static_cast<std::size_t>(i));
    std::this_thread::sleep_for(600ms);
  }
  if (ms.empty()) return 1;
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("hotkey press to first audio frame over %zu dictations (ms):", ms.size());
  for (double v : ms) std::printf(" %.0f", v);
  std::printf("\nmedian %.1f ms, fastest %.1f ms, slowest %.1f ms\n", sorted[sorted.size() / 2], sorted.front(),
              sorted.back());
  return 0;
}
