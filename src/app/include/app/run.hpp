// The process entry: assembles the desktop and its services, builds the application context,
// and runs the main loop until the program quits.
#pragma once

#include <string>
#include <vector>

namespace vekora {

// args: the process's command line (handed to the running copy on a second launch).
[[noreturn]] void app_main(std::vector<std::string> args);
[[noreturn]] void run(std::vector<std::string> args);

}  // namespace vekora
