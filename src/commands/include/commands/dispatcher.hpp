// The native end of the pages' command calls: the lookup by name and the answer of each call.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "account/google_login.hpp"
#include "bridge/command_call.hpp"
#include "commands/command_table.hpp"
#include "platform/desktop/desktop.hpp"

namespace vekora::commands {

// What the commands need from the layer that puts the program together.
struct CommandDeps {
  // Main thread: brings the settings window to the front, or creates it.
  std::function<void(const platform::AppHandle&)> show_settings_window_on_main;
  // open_external opens only addresses that start with this one, byte for byte.
  std::string site_root_url;
  // The program's own file, which an update replaces.
  std::filesystem::path program_file;
  // Where the sign-in sends the browser and exchanges the code, and which client it names.
  account::GoogleLoginDeps google_login = account::GoogleLoginDeps::program_defaults();
};

// Every command of the pages.
CommandTable command_table(const CommandDeps& deps);

// Main thread. Runs a synchronous command (arguments, body, answer) before it returns, unless
// its preparation is needed first (then the body runs on the main thread once that is done),
// or starts an asynchronous one as a detached task that answers when done. False, with the call
// unanswered, when no command has the name.
bool dispatch_command(const CommandTable& table, bridge::CommandCall call);

// The handler the page bridge is given.
bridge::CommandHandler invoke_handler(std::shared_ptr<const CommandTable> table);

}  // namespace vekora::commands
