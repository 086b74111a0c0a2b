// A private session bus for a test program, with or without a real keyring on it
// (gnome-keyring-daemon, its login keyring made and unlocked with a password). The bus can
// start nothing: no keyring unless this one, and no prompter, so an unlock prompt is refused
// as a user who dismisses it would.
//
// The bus becomes this process's session bus: make the session (as a test environment) before
// anything in the process uses the bus, since GLib keeps its first connection for good.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vekora::test {

class KeyringSession {
 public:
  enum class Keyring { None, Unlocked };
  explicit KeyringSession(Keyring keyring);
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  struct Item {
    std::string label;
    std::string secret;  // empty while locked
    bool operator==(const Item&) const = default;
  };
  // The items of the session key's schema, in every collection.
  std::vector<Item> items() const;
  void remove_items() const;
  // Locks the login keyring, as a screen lock or the keyring's own time-out does.
  void lock() const;
  // Unlocks it with its password, with no prompt.
  void unlock() const;

 private:
  std::filesystem::path dir_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace vekora::test
