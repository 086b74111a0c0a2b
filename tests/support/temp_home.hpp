// A temporary folder standing in for the user's XDG folders during one test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vekora::test {

// Points XDG_CONFIG_HOME and XDG_STATE_HOME (and HOME) into a fresh temporary folder for
// the lifetime of the object, restoring the previous values afterwards. Each change stands for
// another user: the session key the program keeps in memory is dropped.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path state() const { return root_ / "state"; }
  // The program's app.log under the state folder ("" before the first line).
  std::string app_log() const;

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_home_, old_config_, old_state_;
};

// The whole content of a file ("" when it can't be read).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vekora::test
