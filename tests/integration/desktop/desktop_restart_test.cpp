// A restart starts the program's file as it is on disk now, not the image that is running.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_home.hpp"

namespace vekora::test {
namespace {

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  ::pclose(pipe);
  return out;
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

}  // namespace
}  // namespace vekora::test
