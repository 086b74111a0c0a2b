#include "commands/overlay_position.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vekora::commands {

namespace {

std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double min = std::numeric_limits<std::int32_t>::min();
  constexpr double max = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::clamp(value, min, max)));
}

double clamp_axis(std::int32_t value, double monitor_extent, double window_extent) {
  const double limit = std::max(monitor_extent - window_extent, 0.0);
  return std::min(limit, std::max(static_cast<double>(value), 0.0));
}

}  // namespace

OverlayPosition logical_overlay_position(platform::PhysicalPosition physical, double scale) {
  return {saturating_i32(physical.x / scale), saturating_i32(physical.y / scale)};
}

platform::LogicalPosition clamped_overlay_target(OverlayPosition requested,
                                                 const std::optional<platform::Monitor>& monitor,
                                                 const std::optional<platform::PhysicalSize>& outer_size) {
  if (!monitor) {
    return {static_cast<double>(std::max(requested.x, 0)), static_cast<double>(std::max(requested.y, 0))};
  }
  const double m = monitor->scale_factor;
  const platform::LogicalSize window =
      outer_size ? platform::LogicalSize{outer_size->width / m, outer_size->height / m}
                 : OVERLAY_FALLBACK_SIZE;
  return {clamp_axis(requested.x, monitor->size.width / m, window.width),
          clamp_axis(requested.y, monitor->size.height / m, window.height)};
}

}  // namespace vekora::commands
