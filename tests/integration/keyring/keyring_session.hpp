// A private session bus for a test program, with or without a real keyring on it
// (gnome-keyring-daemon, its login keyring made and unlocked with a password, or none made, as
// on a desktop where nothing unlocks a keyring at login). The bus can start nothing: no keyring
// unless this one, and no prompter, so a prompt (to unlock, or to make a keyring) is refused as
// a user who cancels it would.
//
// The bus becomes this process's session bus: make the session (as a test environment) before
// anything in the process uses the bus, since GLib keeps its first connection for good.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vekora::test {

class KeyringSession {
 public:
  enum class Keyring { None, Unlocked, WithoutDefault };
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
  // Puts an item of the session key's schema into the login keyring holding secret.
  void store_item(const std::string& secret) const;
  // The prompts the keyring has shown so far (its clients' calls of Prompt, seen on the bus).
  std::size_t prompts() const;
  // Stops the keyring's process where it is (SIGSTOP), as a daemon that hangs, and lets it go on.
  void hold() const;
  void let_go() const;

 private:
  std::filesystem::path dir_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  pid_t monitor_pid_ = -1;
};

// The test program's session: made before its first test (so before anything uses the bus)
// and ended after its last.
class ProgramKeyring : public testing::Environment {
 public:
  explicit ProgramKeyring(KeyringSession::Keyring keyring) : keyring_(keyring) {}
  void SetUp() override { session_ = std::make_unique<KeyringSession>(keyring_); }
  void TearDown() override { session_.reset(); }
  const KeyringSession* operator->() const { return session_.get(); }

 private:
  KeyringSession::Keyring keyring_;
  std::unique_ptr<KeyringSession> session_;
};

// Registers the program's session with gtest, which owns it.
inline const ProgramKeyring& program_keyring(KeyringSession::Keyring keyring) {
  auto* environment = new ProgramKeyring(keyring);
  testing::AddGlobalTestEnvironment(environment);
  return *environment;
}

}  // namespace vekora::test
