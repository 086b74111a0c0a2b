/*
 * Finds the per-user folders for settings and state on Linux by the XDG base directory rules: the
 * named variable wins when it holds an absolute path, otherwise a fixed subfolder of the home
 * directory is used. The home directory comes from HOME when absolute, else from the current
 * user's password-database entry. Any failure gives none.
 */
#include "platform/storage/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vekora::platform {

namespace {

// An environment variable that holds an absolute path; relative values are ignored as the
// XDG base directory rules ask.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  // The entry's strings must fit in this 16 KiB buffer; when they do not, getpwuid_r reports an
  // error and the result is none.
  std::string buf(16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* under_home) {
  if (auto dir = absolute_env(variable)) return dir;
  // Example: with XDG_STATE_HOME unset and HOME=/home/u, local_data_dir gives
  // /home/u/.local/state.
  if (auto home = home_dir()) return *home / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

}  // namespace vekora::platform
