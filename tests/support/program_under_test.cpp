/*
 * Starts the real program with posix_spawnp and tracks it by pid until it is reaped, either by
 * wait_exit or by the destructor, which signals it first. Beside it are small desktop probes that
 * shell out to xdotool, xprop and xwininfo and parse their text, plus a polling helper for
 * conditions that settle later.
 */
#include "support/program_under_test.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vekora::test {

ProgramUnderTest::ProgramUnderTest(const std::string& program, std::vector<std::string> args) {
  // argv[0] is the program as given; the pointers taken next point into args, which lives until
  // the constructor returns.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
}

ProgramUnderTest::~ProgramUnderTest() {
  // A recorded exit code means the child was already reaped, so its pid must not be signalled
  // again.
  if (exit_code_) return;
  kill(pid_, SIGTERM);
  if (!wait_exit(std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> ProgramUnderTest::wait_exit(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A child ended by a signal is reported shell-style as 128 plus the signal number, so
      // SIGTERM (15) gives 143.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // Polls every 10 ms. The do-while means even a zero limit checks once.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::string command_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

void send_keys(const std::string& combination) { command_output("xdotool key " + combination); }

std::optional<unsigned long> active_window() {
  const std::string out = command_output("xprop -root _NET_ACTIVE_WINDOW");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("window id # (0x[0-9a-f]+)"))) return std::nullopt;
  const unsigned long id = std::stoul(m[1].str(), nullptr, 16);
  // xprop reports 0x0 when no window has the focus.
  if (id == 0) return std::nullopt;
  return id;
}

std::vector<unsigned long> windows_named(pid_t pid, const std::string& title) {
  // The title becomes an anchored pattern inside single quotes. xdotool prints one decimal id per
  // line, and its errors are discarded.
  std::istringstream out(command_output("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title +
                                        "$' 2>/dev/null"));
  std::vector<unsigned long> ids;
  for (unsigned long id; out >> id;) ids.push_back(id);
  return ids;
}

bool is_viewable(unsigned long window) {
  return command_output("xwininfo -id " + std::to_string(window)).find("Map State: IsViewable") != std::string::npos;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // The condition is tried before the deadline is checked, so a zero limit still gives it one
    // chance.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vekora::test
