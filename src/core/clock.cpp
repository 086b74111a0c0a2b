/*
 * Turns system-clock time points into whole milliseconds since the epoch and into UTC text stamps
 * of whole seconds.
 */
#include "core/clock.hpp"

#include <ctime>

namespace vekora {

std::uint64_t to_wall_clock_ms(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // A time before 1970 gives a negative count, which becomes 0 instead of wrapping around as an
  // unsigned value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t wall_clock_ms() { return to_wall_clock_ms(std::chrono::system_clock::now()); }

std::string utc_timestamp(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

}  // namespace vekora
