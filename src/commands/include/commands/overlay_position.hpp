// The overlay's place on the screen as the page sees it: logical pixels, kept on the monitor.
#pragma once

#include <cstdint>
#include <optional>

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

// Where a requested position puts the window: at least 0 on each axis and, with a monitor,
// at most the monitor's logical extent less the window's (both divided by the monitor's scale;
// the window counts as OVERLAY_FALLBACK_SIZE when its size is unknown). The monitor's place on
// the desktop is not added.
platform::LogicalPosition clamped_overlay_target(OverlayPosition requested,
                                                 const std::optional<platform::Monitor>& monitor,
                                                 const std::optional<platform::PhysicalSize>& outer_size);

}  // namespace vekora::commands
