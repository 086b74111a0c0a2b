// The overlay's logical position from physical pixels, and the clamp to the monitor it goes on.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "commands/overlay_position.hpp"

namespace vekora::commands {
namespace {

using platform::LogicalPosition;
using platform::Monitor;
using platform::PhysicalSize;

TEST(OverlayPosition, PhysicalToLogicalTruncatesAndSaturates) {
  struct Case {
    platform::PhysicalPosition physical;
    double scale;
    OverlayPosition logical;
  };
  const Case cases[] = {
      {{-10, 301}, 1.5, {-6, 200}},
      {{1919, 0}, 2.0, {959, 0}},
      {{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
       0.5,
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
      {{5, -5}, 0.0, {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
      {{0, 0}, 0.0, {0, 0}},  // 0 / 0 is no number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_overlay_position(c.physical, c.scale), c.logical)
        << c.physical.x << "," << c.physical.y;
  }
}

TEST(OverlayPosition, TargetsStayOnTheMonitorThePositionFallsOn) {
  const Monitor hidpi{{0, 0}, {1920, 1080}, 1.5};
  // A desk of three: the primary, one to its right and one to its left.
  const std::vector<Monitor> desk{
      {{0, 0}, {1920, 1080}, 1.0}, {{1920, 0}, {1280, 1024}, 1.0}, {{-1280, 100}, {1280, 800}, 1.0}};
  const PhysicalSize overlay{320, 72};
  struct Case {
    OverlayPosition requested;
    std::vector<Monitor> monitors;
    std::optional<PhysicalSize> outer;
    LogicalPosition target;
  };
  const Case cases[] = {
      {{5000, -20}, {hidpi}, PhysicalSize{480, 108}, {960, 0}},
      {{5000, 5000}, {hidpi}, std::nullopt, {960, 648}},  // the 320 x 72 fallback: same limits
      {{5000, -20}, {}, std::nullopt, {5000, 0}},         // no monitor known
      {{100, 50}, {hidpi}, PhysicalSize{481, 108}, {100, 50}},
      {{5000, 5000}, {hidpi}, PhysicalSize{481, 109}, {1280 - 481 / 1.5, 720 - 109 / 1.5}},  // fractions kept
      {{10, 10}, {hidpi}, PhysicalSize{4000, 4000}, {0, 0}},  // a window larger than its monitor
      {{2500, 100}, desk, overlay, {2500, 100}},              // on the right monitor: kept there
      {{3100, 1000}, desk, overlay, {2880, 952}},             // its far corner: the window stays on it
      {{1919, 10}, desk, overlay, {1600, 10}},                // the primary's last column
      {{1920, 10}, desk, overlay, {1920, 10}},                // the right one's first
      {{-1000, 500}, desk, overlay, {-1000, 500}},            // left of the origin
      {{-1000, 50}, desk, overlay, {-1000, 100}},             // above the left one: nearest is it
      {{2000, 1050}, desk, overlay, {2000, 952}},             // below the right one, nearer than the primary
      {{9000, 9000}, desk, overlay, {2880, 952}},             // far off: the nearest monitor
      {{-50, -20}, desk, overlay, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamped_overlay_target(c.requested, c.monitors, c.outer), c.target)
        << c.requested.x << "," << c.requested.y;
  }
}

}  // namespace
}  // namespace vekora::commands
