// A shown window kept inside its monitor's work area.
#include <gtest/gtest.h>

#include "platform/desktop/work_area_fit.hpp"

namespace vekora::platform {
namespace {

// Inner content size, without the title bar and borders.
struct Size {
  int width, height;
};

// Each row gives the current outer frame (x, y, width, height), the current and wanted inner
// sizes, and the work area. The expected WorkAreaFit is inner width, inner height, x, y. The
// decorations are the frame minus the inner size: 562−560 = 2 wide and 826−800 = 26 tall. On the
// 720 px screen the inner height becomes 720−26 = 694. In "fits but sticks out below", y moves to
// 1080−826 = 254. An area shorter than the decorations still yields a height of 1.
TEST(WorkAreaFit, TheWindowShrinksOrMovesUntilItsFrameIsInside) {
  // The settings window: a 24 px title bar and 1 px borders around 560 × 800 of content.
  const Size settings{560, 800};
  const DesktopRect screen_720{0, 0, 1280, 720};
  const DesktopRect full_hd{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    DesktopRect frame;
    Size inner, wanted;
    DesktopRect area;
    WorkAreaFit fit;
  };
  // clang-format off
  const Case cases[] = {
      {"taller than the screen", {360, 0, 562, 826}, settings, settings, screen_720, {560, 694, 360, 0}},
      {"fits where it is", {100, 50, 562, 826}, settings, settings, full_hd, {560, 800, 100, 50}},
      {"fits but sticks out below", {100, 300, 562, 826}, settings, settings, full_hd, {560, 800, 100, 254}},
      {"a panel at the top", {360, 0, 562, 826}, settings, settings, {0, 32, 1280, 688}, {560, 662, 360, 32}},
      {"shrunk before, now on a larger monitor", {0, 0, 562, 720}, {560, 694}, settings, full_hd,
       {560, 800, 0, 0}},
      {"half on a monitor right of the primary", {1800, 0, 562, 826}, settings, settings,
       {1920, 0, 1280, 1024}, {560, 800, 1920, 0}},
      {"left of the area", {-100, 10, 562, 826}, settings, settings, full_hd, {560, 800, 0, 10}},
      {"an area smaller than the decorations", {0, 0, 562, 826}, settings, settings, {0, 0, 1280, 20},
       {560, 1, 0, 0}},
      {"undecorated", {900, 600, 320, 72}, {320, 72}, {320, 72}, {0, 0, 1280, 640}, {320, 72, 900, 568}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(
        fit_to_work_area(c.frame, c.inner.width, c.inner.height, c.wanted.width, c.wanted.height, c.area),
        c.fit)
        << c.what;
  }
}

}  // namespace
}  // namespace vekora::platform
