// A stand-in for a desktop panel's StatusNotifier watcher: it owns
// org.kde.StatusNotifierWatcher on the session bus, says a host is registered and accepts
// every item that registers, so tray icons take their StatusNotifier path instead of the
// XEmbed fallback. It answers on a thread and a bus connection of its own, so the test's main
// context may be busy (or blocked in a call to it) while an item registers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vekora::test {

class StatusNotifierWatcher {
 public:
  // Returns once the name is owned. Needs DBUS_SESSION_BUS_ADDRESS.
  static Result<std::unique_ptr<StatusNotifierWatcher>> start();
  // Releases the name; items registered so far see the watcher vanish.
  ~StatusNotifierWatcher();

  // What the items passed to RegisterStatusNotifierItem, in order.
  std::vector<std::string> registered_items() const;

  struct State;

 private:
  explicit StatusNotifierWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vekora::test
