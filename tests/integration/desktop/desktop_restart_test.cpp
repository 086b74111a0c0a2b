// A restart starts the program's file as it is on disk now, not the image that is running, and
// leaves nothing of the copy before behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_under_test.hpp"
#include "support/temp_home.hpp"

namespace vekora::test {
namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  return out;
}

// The processes of these ids that exist, as "pid (name) state": one that ended without being
// collected shows the state Z.
std::vector<std::string> existing(const std::vector<std::string>& pids) {
  std::vector<std::string> found;
  for (const auto& pid : pids) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (std::getline(stat, line)) found.push_back(line.substr(0, line.rfind(')') + 3));
  }
  return found;
}

std::vector<std::string> children_of(pid_t pid) {
  std::vector<std::string> children;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (std::string child; in >> child;) children.push_back(child);
  }
  return children;
}

std::string lines(const std::vector<std::string>& items) {
  std::string all;
  for (const auto& item : items) all += item + "\n";
  return all;
}

TEST(DesktopRestart, StartsTheFileThatReplacedTheProgram) {
  TempHome home;
  const auto program = home.root() / "vekora";
  const auto update = home.root() / "update";
  std::filesystem::copy_file(RESTART_PROBE, program);
  write_file(update, "#!/bin/sh\necho \"the new file, given $#: $1\"\n");
  std::filesystem::permissions(update, std::filesystem::perms::owner_all);

  EXPECT_EQ(output_of(program.string() + " " + update.string()),
            "the new file, given 1: " + update.string() + "\n");
}

TEST(DesktopRestart, LeavesNoProcessOfTheCopyBeforeAfterAWindowWasShown) {
  TempHome home;
  const auto report = home.root() / "children-before";
  ProgramUnderTest probe(RESTART_PROBE, {"--from-a-window", report.string()});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report); }, 60s));

  // The page's web processes were the old copy's children, and are the new one's now.
  std::vector<std::string> before;
  std::istringstream listed(read_file(report));
  for (std::string pid; listed >> pid;) before.push_back(pid);
  ASSERT_FALSE(before.empty());

  // They end when their sockets close with the exec, and must not stay behind as zombies.
  EXPECT_TRUE(eventually([&] { return existing(before).empty() && children_of(probe.pid()).empty(); }, 20s))
      << "left of the copy before:\n"
      << lines(existing(before)) << "children now:\n"
      << lines(existing(children_of(probe.pid())));
  EXPECT_FALSE(probe.wait_exit(0ms));  // the new copy runs
}

}  // namespace
}  // namespace vekora::test
