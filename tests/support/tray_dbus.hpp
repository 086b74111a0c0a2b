// Driving a tray icon from outside, over the session bus, as a desktop panel would.
//
// The tray item exports its menu with the dbusmenu protocol at
// /org/ayatana/NotificationItem/<id>/Menu (a "-" in the id becomes "_") on the bus name of
// the process that shows it, whether or not a StatusNotifier host runs. Usage, in the
// program's own test process or in a test that started the program as another process:
//
//   auto tray = test::TrayOnBus::find(pid, "main");        // waits for the item and its menu
//   auto items = tray->menu();                             // [{id, "설정"}, {id, "종료"}]
//   tray->click_label("종료");                              // the program's menu handler runs
//
// Every call lets the default GLib main context run while it waits for the answer, so the
// test may show the tray in its own process. Needs DBUS_SESSION_BUS_ADDRESS (the test
// desktop runs ctest under dbus-run-session).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vekora::test {

struct TrayMenuEntry {
  std::int32_t id = 0;  // the dbusmenu item id, for click()
  std::string label;
  bool operator==(const TrayMenuEntry&) const = default;
};

class TrayOnBus {
 public:
  // The tray item tray_id of process pid; waits up to limit for its menu to be on the bus.
  static Result<TrayOnBus> find(pid_t pid, std::string_view tray_id,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));

  const std::string& bus_name() const { return bus_name_; }
  const std::string& item_path() const { return item_path_; }

  // The top-level menu entries in their order (GetLayout).
  Result<std::vector<TrayMenuEntry>> menu() const;
  // Sends the entry a "clicked" event, as a panel does when the user picks it.
  Status click(std::int32_t entry_id) const;
  // Clicks the first top-level entry with this label.
  Status click_label(std::string_view label) const;
  // A text property of the item (org.kde.StatusNotifierItem), e.g. "Title", "IconName",
  // "IconThemePath", "Id", "Status".
  Result<std::string> text_property(std::string_view name) const;

 private:
  TrayOnBus(std::string bus_name, std::string item_path)
      : bus_name_(std::move(bus_name)), item_path_(std::move(item_path)) {}

  std::string bus_name_;
  std::string item_path_;
};

}  // namespace vekora::test
