/*
 * Converts the overlay's physical window position to logical pixels and keeps a requested logical
 * position on a monitor. Monitors are compared in logical coordinates: each monitor's physical
 * rectangle is divided by its own scale factor. monitor_at picks the monitor containing a point,
 * or else the one at the smallest squared gap. clamped_overlay_target then clamps each axis into
 * that rectangle, less the window's size. The helpers are free functions with no shared state.
 */
#include "commands/overlay_position.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vekora::commands {

namespace {

// NaN is tested first because clamp would pass it through, and casting NaN to an integer is
// undefined. The clamp keeps the cast in range: 3e10 becomes 2147483647, and -2.7 truncates to -2.
std::int32_t saturating_i32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double min = std::numeric_limits<std::int32_t>::min();
  constexpr double max = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::clamp(value, min, max)));
}

struct LogicalRect {
  double x, y, width, height;
};

// A monitor at physical x 3840, 2560 wide, with scale 2 covers logical x 1920 to 3200.
LogicalRect logical_rect(const platform::Monitor& m) {
  const double s = m.scale_factor;
  return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s};
}

// How far a point is from the nearest pixel of a monitor along one axis: 0 on it. The last
// pixel is at start + extent - 1, so the first pixel right of one monitor belongs to the next.
double axis_gap(double value, double start, double extent) {
  if (value < start) return start - value;
  if (value >= start + extent) return value - (start + extent - 1);
  return 0;
}

// Keeps value between start and start plus the room left after the window, so the window's far
// edge stays on the monitor. With start 0, monitor 1920 and window 320 the limit is 1600, so 1800
// becomes 1600 and -50 becomes 0. A window wider than the monitor leaves no room, so the result is
// start.
double clamp_axis(std::int32_t value, double start, double monitor_extent, double window_extent) {
  const double limit = start + std::max(monitor_extent - window_extent, 0.0);
  return std::min(limit, std::max(static_cast<double>(value), start));
}

}  // namespace

OverlayPosition logical_overlay_position(platform::PhysicalPosition physical, double scale) {
  return {saturating_i32(physical.x / scale), saturating_i32(physical.y / scale)};
}

std::optional<platform::Monitor> monitor_at(platform::LogicalPosition point,
                                            const std::vector<platform::Monitor>& monitors) {
  // Starts empty so that the first monitor is always taken. Later monitors replace it only when
  // strictly closer, so on a tie, including two monitors that both contain the point, the earlier
  // one in the list wins.
  std::optional<platform::Monitor> nearest;
  double nearest_distance = 0;
  for (const auto& monitor : monitors) {
    const LogicalRect r = logical_rect(monitor);
    const double dx = axis_gap(point.x, r.x, r.width), dy = axis_gap(point.y, r.y, r.height);
    const double distance = dx * dx + dy * dy;  // 0 on the monitor
    if (!nearest || distance < nearest_distance) {
      nearest = monitor;
      nearest_distance = distance;
    }
  }
  return nearest;
}

platform::LogicalPosition clamped_overlay_target(OverlayPosition requested,
                                                 const std::vector<platform::Monitor>& monitors,
                                                 const std::optional<platform::PhysicalSize>& outer_size) {
  // The requested point is the window's top-left corner, so the monitor is chosen by that corner,
  // not by where most of the window would lie.
  const auto monitor =
      monitor_at({static_cast<double>(requested.x), static_cast<double>(requested.y)}, monitors);
  if (!monitor) {
    return {static_cast<double>(std::max(requested.x, 0)), static_cast<double>(std::max(requested.y, 0))};
  }
  // The outer size is physical, so it is divided by the chosen monitor's scale to match that
  // monitor's logical rectangle: 640x144 at scale 2 gives 320x72.
  const double m = monitor->scale_factor;
  const platform::LogicalSize window =
      outer_size ? platform::LogicalSize{outer_size->width / m, outer_size->height / m}
                 : OVERLAY_FALLBACK_SIZE;
  const LogicalRect area = logical_rect(*monitor);
  return {clamp_axis(requested.x, area.x, area.width, window.width),
          clamp_axis(requested.y, area.y, area.height, window.height)};
}

}  // namespace vekora::commands
