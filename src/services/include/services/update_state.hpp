// What the pages know of an update: the latest state published, kept for a page that asks after
// the event went out. Every publication goes through publish_update_state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"

namespace vekora::services {

struct UpdateState {
  enum class Kind { Available, Downloading, Ready, Restarting };
  Kind kind = Kind::Available;
  std::string version;             // Available: "v" and the release's version
  std::vector<std::string> notes;  // Available: the cleaned release-note lines
  bool urgent = false;             // Available
  std::uint8_t percent = 0;        // Downloading and Ready (always 100)

  static UpdateState available(std::string version, std::vector<std::string> notes, bool urgent);
  static UpdateState downloading(std::uint8_t percent);
  static UpdateState ready();
  static UpdateState restarting();
  bool operator==(const UpdateState&) const = default;
};

// The state as the pages read it: "state" first, then exactly the members of that state.
std::string update_state_json(const UpdateState& state);

// The last state published since the program started, if any.
std::optional<UpdateState> cached_update_state();
// Nothing published, as at the program's start (for tests).
void reset_update_state();

// Keeps state as the cached one, then sends it to every page as "update_state" (a page that
// is gone is no failure of the caller's).
void publish_update_state(const platform::AppHandle& app, const UpdateState& state);

}  // namespace vekora::services
