#include "platform/linux/x11_error_trap.hpp"

#include <atomic>

namespace vekora::platform {

namespace {

std::mutex trap_mutex;
// Read by the handler on whichever thread meets an error, hence atomic.
std::atomic<Display*> trap_display{nullptr};
std::atomic<XErrorHandler> trap_previous{nullptr};
int trap_first_error = Success;

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == trap_display.load()) {
    if (trap_first_error == Success) trap_first_error = event->error_code;
    return 0;
  }
  const XErrorHandler previous = trap_previous.load();
  return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : lock_(trap_mutex) {
  trap_first_error = Success;
  trap_display.store(display);
  trap_previous.store(XSetErrorHandler(&trap_handler));
}

X11ErrorTrap::~X11ErrorTrap() {
  if (lock_.owns_lock()) finish();
}

int X11ErrorTrap::finish() {
  XSync(trap_display.load(), False);
  XSetErrorHandler(trap_previous.load());
  trap_display.store(nullptr);
  const int code = trap_first_error;
  lock_.unlock();
  return code;
}

}  // namespace vekora::platform
