// The overlay's logical position from physical pixels, and the clamp to its monitor.
#include <gtest/gtest.h>

#include <limits>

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

TEST(OverlayPosition, TargetsStayOnTheMonitorMeasuredFromZero) {
  const Monitor hidpi{{0, 0}, {1920, 1080}, 1.5};
  const Monitor right_of_primary{{1920, 0}, {1280, 1024}, 1.0};
  struct Case {
    OverlayPosition requested;
    std::optional<Monitor> monitor;
    std::optional<PhysicalSize> outer;
    LogicalPosition target;
  };
  const Case cases[] = {
      {{5000, -20}, hidpi, PhysicalSize{480, 108}, {960, 0}},
      {{5000, 5000}, hidpi, std::nullopt, {960, 648}},  // the 320 x 72 fallback: same limits
      {{5000, -20}, std::nullopt, std::nullopt, {5000, 0}},
      {{100, 50}, hidpi, PhysicalSize{481, 108}, {100, 50}},
      {{5000, 5000}, hidpi, PhysicalSize{481, 109}, {1280 - 481 / 1.5, 720 - 109 / 1.5}},  // fractions kept
      {{10, 10}, hidpi, PhysicalSize{4000, 4000}, {0, 0}},  // a window larger than its monitor
      {{3000, 10}, right_of_primary, PhysicalSize{320, 72}, {960, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamped_overlay_target(c.requested, c.monitor, c.outer), c.target)
        << c.requested.x << "," << c.requested.y;
  }
}

}  // namespace
}  // namespace vekora::commands
