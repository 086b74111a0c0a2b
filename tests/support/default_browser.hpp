// The desktop's default handler of a URL scheme, for one test: a shell script, its .desktop
// entry in the user's data folder and the user's default for the scheme, where GIO looks for
// them (XDG_DATA_HOME/applications, XDG_CONFIG_HOME/mimeapps.list). GIO reads the folders once
// per process: point XDG_DATA_HOME at data_home before the program that opens addresses starts.
#pragma once

#include <filesystem>
#include <string_view>

namespace vekora::test {

// script: the whole text of the handler, which gets the address as its first argument; it lies
// in data_home, so it can keep what it does beside itself.
void install_default_browser(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                             std::string_view scheme, std::string_view script);

}  // namespace vekora::test
