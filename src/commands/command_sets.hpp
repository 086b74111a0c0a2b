// The groups of commands, each added to the table by its own file.
#pragma once

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"

namespace vekora::commands {

// get_config, save_config, set_indicator_opacity.
void add_config_commands(CommandTable& table);
// The overlay's window and state, the update state, the restart, the settings window and links.
void add_window_commands(CommandTable& table, const CommandDeps& deps);
// Sign-in, sign-out, the connection test and terms from a PDF.
void add_account_commands(CommandTable& table, const CommandDeps& deps);
// The notices and the update install.
void add_service_commands(CommandTable& table, const CommandDeps& deps);

}  // namespace vekora::commands
