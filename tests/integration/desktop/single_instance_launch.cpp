// A later launch of a program, for the single-instance tests:
//   single_instance_launch [--restart] [--limit-ms=N] <identifier> [arguments to hand over...]
// Exit code 0: handed over; 3: became the running copy (and ended at once); 1: failed, with
// the error on standard error. With --restart, a launch that becomes the running copy starts
// itself again through exec, as the program's restart does, and the new image tries again.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/single_instance.hpp"

int main(int argc, char** argv) {
  using namespace vekora::platform;
  int next = 1;
  const bool restart = next < argc && std::string_view(argv[next]) == "--restart";
  if (restart) ++next;
  std::chrono::milliseconds limit = HANDOVER_LIMIT;
  if (next < argc && std::string_view(argv[next]).starts_with("--limit-ms=")) {
    limit = std::chrono::milliseconds(std::stoi(argv[next] + 11));
    ++next;
  }
  if (next >= argc) {
    std::fprintf(stderr,
                 "usage: single_instance_launch [--restart] [--limit-ms=N] <identifier> [arguments...]\n");
    return 2;
  }
  const std::string identifier = argv[next++];
  const std::vector<std::string> args(argv + next, argv + argc);
  auto outcome = acquire_single_instance(identifier, args, limit);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().full_text().c_str());
    return 1;
  }
  if (std::holds_alternative<HandedOver>(*outcome)) return 0;
  if (restart) {
    std::vector<char*> again{argv[0]};
    for (int i = 2; i <= argc; ++i) again.push_back(argv[i]);  // without --restart, ending in NULL
    execv(argv[0], again.data());
    std::perror("execv");
    return 1;
  }
  return 3;
}
