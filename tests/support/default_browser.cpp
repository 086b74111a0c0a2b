/*
 * Sets up a default handler for one URL scheme. It writes the script into data_home and makes it
 * runnable, adds a .desktop entry that runs it with the address (%u), and names that entry as the
 * default for x-scheme-handler/<scheme> in config_home's mimeapps.list.
 */
#include "support/default_browser.hpp"

#include <string>

#include "support/temp_home.hpp"

namespace vekora::test {

void install_default_browser(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                             std::string_view scheme, std::string_view script) {
  const auto program = data_home / "browser-stand-in.sh";
  write_file(program, script);
  // owner_all replaces every permission bit with the owner's read, write and execute, so the
  // entry's Exec line can run the script.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string mime = "x-scheme-handler/" + std::string(scheme);
  write_file(data_home / "applications" / "browser-stand-in.desktop",
             "[Desktop Entry]\nType=Application\nName=Browser stand-in\nExec=" + program.string() +
                 " %u\nMimeType=" + mime + ";\nNoDisplay=true\n");
  write_file(config_home / "mimeapps.list",
             "[Default Applications]\n" + mime + "=browser-stand-in.desktop\n");
}

}  // namespace vekora::test
