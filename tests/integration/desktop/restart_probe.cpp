// Run from a copy in a test's folder: notes its own file, has it replaced by the file named in
// argv[1] (as an update replaces the program under the same path), then restarts through the
// GTK desktop. What starts is whatever is at that path now.
#include <cstdio>
#include <filesystem>

#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/program_file.hpp"
#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
  using namespace vekora;
  const std::filesystem::path& self = platform::program_file();
  if (argc < 2 || self.empty()) return 2;
  rt::Runtime runtime{1};
  auto shortcuts = platform::create_global_shortcuts();
  auto desktop =
      platform::create_desktop({runtime, *shortcuts, nullptr, nullptr, nullptr, nullptr, std::nullopt});
  if (!desktop) {
    std::fprintf(stderr, "%s\n", desktop.error().full_text().c_str());
    return 3;
  }
  std::filesystem::rename(argv[1], self);
  (*desktop)->restart();
}
