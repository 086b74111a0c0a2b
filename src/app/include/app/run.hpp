// The process entry: assembles the desktop and its services, builds the application context,
// and runs the main loop until the program quits.
#pragma once

#include <string>
#include <vector>

#include "account/google_login.hpp"

namespace vekora {

// The collaborators the program is put together with; the defaults are the product's.
struct RunOptions {
  // Where the settings page's sign-in sends the browser and exchanges the code.
  account::GoogleLoginDeps google_login = account::GoogleLoginDeps::program_defaults();
};

// args: the process's command line (handed to the running copy on a second launch).
[[noreturn]] void app_main(std::vector<std::string> args);
[[noreturn]] void run(std::vector<std::string> args, RunOptions options = {});

}  // namespace vekora
