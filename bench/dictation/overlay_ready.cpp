// The overlay as a user meets it, seen from outside the real program: from the hotkey press to
// the capsule painted in the overlay window's own pixels (the compositor redirects them, so they
// are what the program drew), for the first dictation after start and for later ones; and the
// memory (PSS) of the program and its web engine's processes along the way: when the tray is
// up, once the overlay has been prepared (a token is stored), after the dictations, and with the
// settings window opened and hidden again as well. Then the same dictations as a new user
// meets them: started signed out, signed in through the settings window while the program runs
// (the program with its sign-in sent to stand-ins on loopback, in the accessibility tree), the
// window closed. Prints the figures; asserts nothing.
//
//   ./scripts/with-test-desktop.sh build/bench/dictation/bench_overlay_ready [later dictations [program]]
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "config/config_store.hpp"
#include "support/fake_speech_server.hpp"
#include "support/google_stand_in.hpp"
#include "support/program_under_test.hpp"
#include "support/scoped_variable.hpp"
#include "support/temp_home.hpp"
#include "support/tray_dbus.hpp"

// Last: Xlib's macros (None, Status) would hide names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
namespace test = vekora::test;
using Clock = std::chrono::steady_clock;

namespace {

// How long the program is left alone after start before the overlay counts as prepared: its
// preparation waits two seconds, then the web engine and the page load.
constexpr auto SETTLE = 12s;
// How long after the settings window closed the first dictation comes: the overlay's
// preparation starts once the token is stored, with the web engine already up for that window.
constexpr auto SETTLE_AFTER_SIGN_IN = 5s;
// Pixels of the capsule that count as painted: it is about 300 × 34, and translucent (its alpha
// is about a third), where the window around it is clear.
constexpr std::size_t PAINTED_PIXELS = 2000;
constexpr unsigned long PAINTED_ALPHA = 0x30;

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

std::string name_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

// The program and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      if (std::find(tree.begin(), tree.end(), parent_of(pid)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

// The frames (physical pages) resident in a process's mappings, with how often it maps each.
void add_frames(pid_t pid, std::unordered_map<std::uint64_t, unsigned>& frames) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  const int pagemap = ::open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return;
  std::uint64_t start = 0, end = 0;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's first line starts with its address range in lower-case hex; its fields
    // ("Rss:", "VmFlags:") with a capital.
    const auto first = static_cast<unsigned char>(line.empty() ? 'X' : line[0]);
    if (std::isxdigit(first) && !std::isupper(first)) {
      std::sscanf(line.c_str(), "%lx-%lx", &start, &end);
      continue;
    }
    unsigned long rss = 0;
    if (std::sscanf(line.c_str(), "Rss: %lu kB", &rss) != 1 || rss == 0) continue;
    // In pieces: the web engine reserves address space by the gigabyte.
    std::vector<std::uint64_t> entries(1 << 16);
    for (std::uint64_t page = start / 4096; page < end / 4096; page += entries.size()) {
      const std::size_t n = std::min<std::uint64_t>(entries.size(), end / 4096 - page);
      if (::pread(pagemap, entries.data(), n * 8, static_cast<off_t>(page * 8)) !=
          static_cast<ssize_t>(n * 8))
        break;
      for (std::size_t k = 0; k < n; ++k) {
        if (entries[k] >> 63) ++frames[entries[k] & ((std::uint64_t{1} << 55) - 1)];  // present: its frame
      }
    }
  }
  ::close(pagemap);
}

std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// The test desktop this bench runs on (scripts/with-test-desktop.sh): its X server, window
// manager, buses and sound server are descendants of that script, as is the program.
pid_t test_desktop_root() {
  for (pid_t pid = ::getpid(); pid > 1; pid = parent_of(pid)) {
    if (command_line(pid).find("with-test-desktop.sh") != std::string::npos) return pid;
  }
  return 0;
}

// What other programs on the machine (other developers' builds and tests) map is shared with
// the program, and PSS divides those pages among them too: while another program's web views
// run, the program's PSS reads tens of MiB lower. This is its PSS as on a machine running only
// the test desktop: each page divided among the desktop's own mappings of it.
long pss_on_a_quiet_machine_kib(const std::vector<pid_t>& tree) {
  const pid_t root = test_desktop_root();
  if (root == 0) return -1;
  std::unordered_map<std::uint64_t, unsigned> desktop;
  for (pid_t pid : process_tree(root)) add_frames(pid, desktop);
  double kib = 0;
  for (pid_t pid : tree) {
    std::unordered_map<std::uint64_t, unsigned> frames;
    add_frames(pid, frames);
    for (const auto& [frame, times] : frames) kib += 4.0 * times / std::max(desktop[frame], times);
  }
  return static_cast<long>(kib);
}

void print_memory(const char* when, pid_t program) {
  std::map<std::string, std::pair<int, long>> by_name;  // processes, KiB
  long total = 0;
  const std::vector<pid_t> tree = process_tree(program);
  for (pid_t pid : tree) {
    const long kib = pss_kib(pid);
    auto& entry = by_name[pid == program ? std::string("program") : name_of(pid)];
    ++entry.first;
    entry.second += kib;
    total += kib;
  }
  std::printf("PSS %s: %ld MiB (", when, total / 1024);
  const char* separator = "";
  for (const auto& [name, entry] : by_name) {
    std::printf("%s%s%s %ld", separator, entry.first > 1 ? (std::to_string(entry.first) + " × ").c_str() : "",
                name.c_str(), entry.second / 1024);
    separator = ", ";
  }
  std::printf("); on a quiet machine: %ld MiB\n", pss_on_a_quiet_machine_kib(tree) / 1024);
  std::fflush(stdout);
}

class XProbe {
 public:
  XProbe() : display_(XOpenDisplay(nullptr)) {}
  ~XProbe() { XCloseDisplay(display_); }

  // Ctrl+Shift+Space pressed; the time the press left for the X server.
  Clock::time_point press_hotkey() {
    const unsigned keys[] = {XKeysymToKeycode(display_, XK_Control_L), XKeysymToKeycode(display_, XK_Shift_L),
                             XKeysymToKeycode(display_, XK_space)};
    for (unsigned key : keys) XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XFlush(display_);
    const auto pressed = Clock::now();
    for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(display_, keys[i], False, CurrentTime);
    XFlush(display_);
    return pressed;
  }

  // Pixels of the window that are painted (PAINTED_ALPHA or more); 0 while it is not shown.
  std::size_t painted_pixels(unsigned long xid) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, xid, &a) || a.map_state != IsViewable) return 0;
    XImage* image = XGetImage(display_, xid, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) n += (XGetPixel(image, x, y) >> 24) >= PAINTED_ALPHA;
    XDestroyImage(image);
    return n;
  }

 private:
  ::Display* display_;
};

// A window the program never shows fails XGetImage: the errors are expected here.
int ignore_x_errors(::Display*, XErrorEvent*) { return 0; }

std::optional<unsigned long> window_of(pid_t program, const std::string& title) {
  const auto windows = test::windows_named(program, title);
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

// Hotkey to overlay painted for the first dictation and `later` more, in ms; none when one of
// them fails (told on stderr).
std::optional<std::vector<double>> dictations(XProbe& display, pid_t program,
                                              const test::FakeSpeechServer& server, int later,
                                              const test::TempHome& home) {
  std::vector<double> ms;
  for (int i = 0; i <= later; ++i) {
    // The overlay page's notice requests may reach the same server: only a new connection counts.
    const std::size_t connections = server.connection_count();
    const auto pressed = display.press_hotkey();
    std::optional<unsigned long> overlay;
    bool painted = false;
    while (Clock::now() - pressed < 20s) {
      if (!overlay) overlay = window_of(program, "overlay");
      if (overlay && display.painted_pixels(*overlay) >= PAINTED_PIXELS) {
        painted = true;
        break;
      }
      std::this_thread::sleep_for(2ms);
    }
    if (!painted) {
      std::fprintf(stderr, "dictation %d: the overlay was not painted\n%s\n", i, home.app_log().c_str());
      return std::nullopt;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    if (!server.wait_for_connections(connections + 1)) {
      std::fprintf(stderr, "dictation %d reached no speech server\n", i);
      return std::nullopt;
    }
    std::this_thread::sleep_for(700ms);  // past the debounce
    display.press_hotkey();
    test::eventually([&] { return display.painted_pixels(*overlay) == 0; }, 10s);
    std::this_thread::sleep_for(700ms);
  }
  return ms;
}

void print_dictations(const char* first, const std::vector<double>& ms) {
  std::printf("hotkey to overlay painted, %s: %.0f ms\n", first, ms.front());
  std::vector<double> rest(ms.begin() + 1, ms.end());
  if (rest.empty()) return;
  std::printf("later dictations (ms):");
  for (double v : rest) std::printf(" %.0f", v);
  std::sort(rest.begin(), rest.end());
  std::printf("\n  median %.0f ms, slowest %.0f ms\n", rest[rest.size() / 2], rest.back());
  std::fflush(stdout);
}

// The settings window of the running program, opened by a second launch; none within the time.
std::optional<unsigned long> open_settings(const std::string& binary, pid_t program) {
  test::ProgramUnderTest second(binary);
  second.wait_exit(15s);
  std::optional<unsigned long> settings;
  test::eventually([&] { return (settings = window_of(program, test::SETTINGS_TITLE)).has_value(); }, 20s);
  if (!settings) std::fprintf(stderr, "no settings window\n");
  return settings;
}

// Closes the window as its user does (which hides it).
void close_window(unsigned long window) {
  for (int attempt = 0; attempt < 3 && test::is_viewable(window); ++attempt) {
    test::command_output("xdotool windowactivate --sync " + std::to_string(window) +
                         " key --clearmodifiers alt+F4");
    test::eventually([&] { return !test::is_viewable(window); }, 5s);
  }
}

// Started with a stored token: the overlay prepared after the start, the dictations, and the
// memory along the way.
int with_a_stored_token(int later, const std::string& binary) {
  test::TempHome home;
  test::FakeSpeechServer server;
  // Every connection (the page's notice request reaches the same server): it listens until the
  // dictation ends.
  server.set_default_script({test::fake_stt::wait_for_end_of_audio(), test::fake_stt::send_finished()});
  vekora::Config config = vekora::default_config();
  config.server_url = server.server_url();
  config.auth_token = "bench";
  if (!vekora::write_config(config)) return 1;

  const auto started = Clock::now();
  test::ProgramUnderTest program(binary);
  if (!test::TrayOnBus::find(program.pid(), "main", 30s)) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  print_memory("with the tray up", program.pid());
  std::this_thread::sleep_until(started + SETTLE);
  const bool prepared = window_of(program.pid(), "overlay").has_value();
  print_memory(prepared ? "with the overlay prepared, hidden" : "before any dictation (no overlay prepared)",
               program.pid());

  XProbe display;
  const auto ms = dictations(display, program.pid(), server, later, home);
  if (!ms) return 1;
  print_dictations("first dictation after start", *ms);
  print_memory("after the dictations, overlay hidden", program.pid());

  // The settings window opened by a second launch, then closed (which hides it).
  const auto settings = open_settings(binary, program.pid());
  if (!settings) return 1;
  std::this_thread::sleep_for(8s);  // its page loaded and settled
  print_memory("with the settings window shown", program.pid());
  close_window(*settings);
  std::this_thread::sleep_for(3s);
  print_memory("with both windows hidden", program.pid());
  return 0;
}

// A new user's way: started signed out (the address of the maker's server stored, no token, so
// no window comes up), signed in through the settings window while the program runs (Google on
// loopback, the browser a script the desktop starts, the button pressed through the
// accessibility tree, which the program joins here), the window closed, then the dictations.
int after_a_sign_in(int later) {
  test::TempHome home;
  test::GoogleStandIn google{home};
  test::ScopedVariable bridge{"NO_AT_BRIDGE", std::nullopt};
  test::FakeSpeechServer server;
  server.set_default_script({test::fake_stt::wait_for_end_of_audio(), test::fake_stt::send_finished()});
  server.answer_http("/auth/google", 200, R"({"session_token":"bench-after-sign-in"})");
  server.answer_http("/me", 200, R"({"sub":"bench-user","email":"bench@example.com"})");
  server.answer_http("/posts", 200, R"({"posts":[]})");
  vekora::Config config = vekora::default_config();
  config.server_url = server.server_url();
  if (!vekora::write_config(config)) return 1;

  test::ProgramUnderTest program(SIGN_IN_PROGRAM);
  if (!test::TrayOnBus::find(program.pid(), "main", 30s)) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  const auto settings = open_settings(SIGN_IN_PROGRAM, program.pid());
  if (!settings) return 1;
  if (!test::press_google_sign_in(program.pid()) || !test::eventually(vekora::token_stored, 30s)) {
    std::fprintf(stderr, "the sign-in did not store a token\n%s\n", home.app_log().c_str());
    return 1;
  }
  // The page shows the account, then its user closes the window and dictates.
  std::this_thread::sleep_for(1s);
  close_window(*settings);
  std::this_thread::sleep_for(SETTLE_AFTER_SIGN_IN);
  std::printf("overlay %s before the first dictation\n",
              window_of(program.pid(), "overlay") ? "prepared" : "not prepared");

  XProbe display;
  const auto ms = dictations(display, program.pid(), server, later, home);
  if (!ms) return 1;
  print_dictations("first dictation after a sign-in", *ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int later = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string binary = argc > 2 ? argv[2] : VEKORA_BINARY;  // another build, to compare
  XSetErrorHandler(ignore_x_errors);
  std::printf("-- started with a stored token\n");
  if (const int failed = with_a_stored_token(later, binary)) return failed;
  std::printf("-- started signed out, signed in while running\n");
  return after_a_sign_in(later);
}
