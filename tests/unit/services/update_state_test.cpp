/*
 * Checks the JSON that the update states produce, and that publishing a state both caches it and
 * sends it to the desktop as an "update_state" event.
 */
#include "services/update_state.hpp"

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"

namespace vekora::services {
namespace {

// Each state writes only its own fields: available carries version, notes and urgency, downloading
// carries a percent, ready carries a fixed percent of 100, and restarting carries nothing.
TEST(UpdateState, EachStateCarriesExactlyItsMembers) {
  struct Case {
    UpdateState state;
    std::string json;
  };
  const Case cases[] = {
      {UpdateState::available("v1.2.0", {"빠른 시작", "버그 수정"}, true),
       R"({"state":"available","version":"v1.2.0","notes":["빠른 시작","버그 수정"],"urgent":true})"},
      {UpdateState::available("v1.2.0", {}, false),
       R"({"state":"available","version":"v1.2.0","notes":[],"urgent":false})"},
      {UpdateState::downloading(0), R"({"state":"downloading","percent":0})"},
      {UpdateState::downloading(37), R"({"state":"downloading","percent":37})"},
      {UpdateState::ready(), R"({"state":"ready","percent":100})"},
      {UpdateState::restarting(), R"({"state":"restarting"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_state_json(c.state), c.json);
}

// The cache is read back without the desktop, and each publish sends one event, so two calls leave
// two events with the latest state last.
TEST(UpdateState, PublishingKeepsTheLatestAndTellsEveryPage) {
  rt::Runtime runtime;
  auto desktop = test::FakeDesktop::create(runtime);
  publish_update_state(desktop, UpdateState::downloading(10));
  publish_update_state(desktop, UpdateState::ready());
  EXPECT_EQ(cached_update_state(), UpdateState::ready());
  ASSERT_EQ(desktop->events().size(), 2u);
  EXPECT_EQ(desktop->events()[1].event, "update_state");
  EXPECT_EQ(desktop->events()[1].payload, R"({"state":"ready","percent":100})");
}

}  // namespace
}  // namespace vekora::services
