/*
 * Builds the update states the pages see and turns each into JSON. The latest state is kept in a
 * process-wide slot, which publish_update_state fills before emitting it.
 */
#include "services/update_state.hpp"

#include <nlohmann/json.hpp>

#include "core/slot.hpp"
#include "protocol/events.hpp"

namespace vekora::services {
namespace {

// Replaced whole by each publication, never cleared.
Slot<UpdateState> UPDATE_STATE_CACHE;

}  // namespace

UpdateState UpdateState::available(std::string version, std::vector<std::string> notes, bool urgent) {
  // Members a kind does not use keep their defaults, so two states of one kind are equal exactly
  // when the members that kind uses are.
  return {Kind::Available, std::move(version), std::move(notes), urgent, 0};
}
UpdateState UpdateState::downloading(std::uint8_t percent) {
  return {Kind::Downloading, {}, {}, false, percent};
}
UpdateState UpdateState::ready() { return {Kind::Ready, {}, {}, false, 100}; }
UpdateState UpdateState::restarting() { return {Kind::Restarting, {}, {}, false, 0}; }

std::string update_state_json(const UpdateState& state) {
  // ordered_json keeps insertion order, so "state" comes first; downloading(42) gives
  // {"state":"downloading","percent":42}.
  nlohmann::ordered_json out;
  switch (state.kind) {
    case UpdateState::Kind::Available:
      out["state"] = "available";
      out["version"] = state.version;
      out["notes"] = state.notes;
      out["urgent"] = state.urgent;
      break;
    case UpdateState::Kind::Downloading:
      out["state"] = "downloading";
      out["percent"] = state.percent;
      break;
    case UpdateState::Kind::Ready:
      out["state"] = "ready";
      out["percent"] = state.percent;
      break;
    case UpdateState::Kind::Restarting:
      out["state"] = "restarting";
      break;
  }
  // Invalid UTF-8 in the version or notes is replaced instead of throwing.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<UpdateState> cached_update_state() { return UPDATE_STATE_CACHE.get(); }

void reset_update_state() { UPDATE_STATE_CACHE.clear(); }

void publish_update_state(const platform::AppHandle& app, const UpdateState& state) {
  // The cache changes before the emit, and the emit's result is dropped.
  UPDATE_STATE_CACHE.replace(state);
  (void)app->emit(protocol::events::UPDATE_STATE, update_state_json(state));
}

}  // namespace vekora::services
