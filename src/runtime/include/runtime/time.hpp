// Sleeping and periodic deadlines for tasks.
#pragma once

#include <optional>

#include "runtime/asio.hpp"

namespace vekora::rt {

// Waits d; a cancelled task stops here.
Task<void> sleep_for(Duration d);

// A periodic deadline to be polled in a wait loop: the first tick is due at once, then one
// every period. A tick that is late by more than a period does not pile up: the next one
// falls a whole period after the last deadline that passed.
class Interval {
 public:
  // A period below one clock tick counts as one tick.
  explicit Interval(Duration period, TimePoint start = Clock::now())
      : period_(std::max(period, Duration(1))), next_(start) {}

  // True, and the next tick scheduled, when a tick is due at now.
  bool poll(TimePoint now = Clock::now());
  TimePoint next() const { return next_; }
  Duration period() const { return period_; }

 private:
  Duration period_;
  TimePoint next_;
};

// The earlier of two optional deadlines.
inline std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
  if (!a) return b;
  if (!b) return a;
  return *a < *b ? a : b;
}

}  // namespace vekora::rt
