// Xlib reports a failed request later, to one error handler for the whole process.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

namespace vekora::platform {

// While a trap lives, the errors of its display are collected (the first code kept) and any
// other display's go on to the handler that was installed before (the toolkit's). Traps of all
// threads take turns, so one never puts back a handler another has just replaced. A trap must
// not be opened again on a thread that holds one.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits until the server has answered every request sent so far and ends the trap; the code
  // of the display's first error, Success when there was none.
  int finish();

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace vekora::platform
