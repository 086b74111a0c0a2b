/*
 * Gives one test a fresh temporary folder as HOME, XDG_CONFIG_HOME and XDG_STATE_HOME. The
 * previous values are captured first and restored on destruction. The program's in-memory session
 * key is dropped on entry and exit, so no key crosses between the real and the temporary folders.
 * Beside it are whole-file read and write helpers for the tests.
 */
#include "support/temp_home.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/storage/data_protection.hpp"

namespace vekora::test {

namespace {
std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}
void restore(const char* name, const std::optional<std::string>& v) {
  if (v) {
    setenv(name, v->c_str(), 1);
  } else {
    unsetenv(name);
  }
}
}  // namespace

// The old values are read in the initializer list, before the body overwrites them.
TempHome::TempHome()
    : old_home_(get("HOME")), old_config_(get("XDG_CONFIG_HOME")), old_state_(get("XDG_STATE_HOME")) {
  // mkdtemp replaces XXXXXX in place and creates the folder readable only by its owner.
  std::string pattern = (std::filesystem::temp_directory_path() / "vekora-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // Only home is created. The config and state folders are left for the program to make.
  std::filesystem::create_directories(root_ / "home");
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", config().c_str(), 1);
  setenv("XDG_STATE_HOME", state().c_str(), 1);
  // Another user's folders: the session key of the ones before is not theirs.
  platform::forget_session_key();
}

TempHome::~TempHome() {
  restore("HOME", old_home_);
  restore("XDG_CONFIG_HOME", old_config_);
  restore("XDG_STATE_HOME", old_state_);
  // Drops any key derived while the temporary folders were in effect, before the real user's
  // folders are back.
  platform::forget_session_key();
  std::error_code ec;
  // Gives the owner full rights on the root again so remove_all can list it. Errors go to ec so
  // the destructor never throws.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(root_, ec);
}

std::string TempHome::app_log() const { return read_file(state() / "Vekora" / "logs" / "app.log"); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // For a missing file the insertion fails and out stays empty, which gives "".
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  // Parent folders are created first, so a nested path needs no setup.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace vekora::test
