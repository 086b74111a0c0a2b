// The X error trap on the test display: traps on several threads and connections at once each
// see their own errors, and errors of a connection without a trap reach the handler that was
// installed before.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/x11_error_trap.hpp"  // Xlib's macros come last

namespace vekora::platform {
namespace {

std::atomic<int> untrapped_errors{0};
int count_untrapped(Display*, XErrorEvent*) {
  ++untrapped_errors;
  return 0;
}

// A request that fails with BadWindow.
void bad_request(Display* d) { XMapWindow(d, static_cast<Window>(0x1)); }

TEST(X11ErrorTrap, TrapsOnManyThreadsEachSeeTheirOwnErrors) {
  ASSERT_TRUE(XInitThreads());
  const XErrorHandler before = XSetErrorHandler(&count_untrapped);
  constexpr int kThreads = 3, kRounds = 300;
  std::vector<Display*> displays;
  for (int i = 0; i < kThreads + 1; ++i) {
    displays.push_back(XOpenDisplay(nullptr));
    ASSERT_NE(displays.back(), nullptr);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, d = displays[t], t] {
      for (int round = 0; round < kRounds; ++round) {
        X11ErrorTrap trap(d);
        const bool fails = (round + t) % 2 == 0;
        if (fails) bad_request(d);
        const int code = trap.finish();
        if (code != (fails ? BadWindow : Success)) ++wrong;
      }
    });
  }
  // Meanwhile a connection of its own makes failing requests without a trap.
  Display* untrapped = displays[kThreads];
  for (int round = 0; round < kRounds; ++round) {
    bad_request(untrapped);
    XSync(untrapped, False);
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(untrapped_errors.load(), kRounds);
  EXPECT_EQ(XSetErrorHandler(before), &count_untrapped) << "the handler of before is back in place";
  for (Display* d : displays) XCloseDisplay(d);
}

}  // namespace
}  // namespace vekora::platform
