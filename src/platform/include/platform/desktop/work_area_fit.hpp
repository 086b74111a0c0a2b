// Keeping a window inside the work area of its monitor (the monitor less its panels and docks),
// so that no part of a window that the user can't resize ends off the screen.
#pragma once

namespace vekora::platform {

// A rectangle in the desktop's logical pixels.
struct DesktopRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const DesktopRect&) const = default;
};

struct WorkAreaFit {
  int inner_width = 0;
  int inner_height = 0;
  int frame_x = 0;  // where the frame's top-left corner goes
  int frame_y = 0;
  bool operator==(const WorkAreaFit&) const = default;
};

// Where a shown window goes: frame is its outer rectangle now (decorations included), inner_*
// its content's size now, wanted_* the content size it was built or resized to. The content
// takes the wanted size where the frame then fits the work area, else as much as fits (at least
// one pixel); the frame stays where it is unless it would stick out, and then moves inside (to
// the work area's top or left edge when it is still larger).
WorkAreaFit fit_to_work_area(DesktopRect frame, int inner_width, int inner_height, int wanted_width,
                             int wanted_height, DesktopRect work_area);

}  // namespace vekora::platform
