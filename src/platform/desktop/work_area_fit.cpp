#include "platform/desktop/work_area_fit.hpp"

#include <algorithm>

namespace vekora::platform {

namespace {

struct Axis {
  int inner;
  int frame_start;
};

// One axis: the decorations are what the frame has beyond the content.
Axis fit_axis(int frame_start, int frame_extent, int inner, int wanted, int area_start, int area_extent) {
  const int decorations = std::max(frame_extent - inner, 0);
  const int fitted = std::max(std::min(wanted, area_extent - decorations), 1);
  const int extent = fitted + decorations;
  const int last_start = area_start + area_extent - extent;  // the frame's end at the area's end
  return {fitted, std::max(std::min(frame_start, last_start), area_start)};
}

}  // namespace

WorkAreaFit fit_to_work_area(DesktopRect frame, int inner_width, int inner_height, int wanted_width,
                             int wanted_height, DesktopRect work_area) {
  const Axis x = fit_axis(frame.x, frame.width, inner_width, wanted_width, work_area.x, work_area.width);
  const Axis y = fit_axis(frame.y, frame.height, inner_height, wanted_height, work_area.y, work_area.height);
  return {x.inner, y.inner, x.frame_start, y.frame_start};
}

}  // namespace vekora::platform
