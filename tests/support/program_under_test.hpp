// The real program started as a child process on the test desktop, and small probes of that
// desktop (windows, focus), for the end-to-end tests and the benchmarks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vekora::test {

class ProgramUnderTest {
 public:
  // Starts the program (looked up in PATH unless it is a path) with its arguments and this
  // process's environment (point HOME and the XDG folders elsewhere first, e.g. with
  // TempHome).
  explicit ProgramUnderTest(const std::string& program, std::vector<std::string> args = {});
  // Ends it (SIGTERM, then SIGKILL after 5 s) unless it has ended already.
  ~ProgramUnderTest();
  ProgramUnderTest(const ProgramUnderTest&) = delete;
  ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

  pid_t pid() const { return pid_; }
  // Its exit code once it has ended within limit; none while it runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = 0;
  std::optional<int> exit_code_;
};

// Standard output of a shell command ("" when it fails).
std::string command_output(const std::string& command);
// Sends a key combination through XTest ("ctrl+shift+space").
void send_keys(const std::string& combination);
// The X window that has the focus (_NET_ACTIVE_WINDOW), if any.
std::optional<unsigned long> active_window();
// The windows of process pid whose title is exactly title.
std::vector<unsigned long> windows_named(pid_t pid, const std::string& title);
bool is_viewable(unsigned long window);

// Polls condition until it holds or limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace vekora::test
