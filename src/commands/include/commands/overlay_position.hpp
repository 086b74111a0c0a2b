// The overlay's place on the screen as the page sees it: logical pixels, kept on a monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/desktop/window.hpp"

namespace vekora::commands {

// The window's top-left corner in logical pixels.
struct OverlayPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const OverlayPosition&) const = default;
};

// The overlay's size when its outer size can't be read.
inline constexpr platform::LogicalSize OVERLAY_FALLBACK_SIZE{320, 72};

// A physical position divided by the scale factor, each axis truncated toward zero and
// saturated to 32 bits (a result that is no number is 0).
OverlayPosition logical_overlay_position(platform::PhysicalPosition physical, double scale);

// The monitor a logical point falls on, else the one nearest to it; none when there is none.
// A monitor's logical rectangle is its physical one divided by its own scale.
std::optional<platform::Monitor> monitor_at(platform::LogicalPosition point,
                                            const std::vector<platform::Monitor>& monitors);

// Where a requested position puts the window: inside the logical rectangle of the monitor the
// position falls on (or the nearest one), so that the whole window stays on that monitor where
// it fits (the window counts as OVERLAY_FALLBACK_SIZE when its size is unknown, and a window
// larger than the monitor sits at its top-left corner). Without any monitor only negative values
// are raised to 0.
platform::LogicalPosition clamped_overlay_target(OverlayPosition requested,
                                                 const std::vector<platform::Monitor>& monitors,
                                                 const std::optional<platform::PhysicalSize>& outer_size);

}  // namespace vekora::commands
