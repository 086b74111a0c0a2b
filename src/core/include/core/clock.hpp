// Wall-clock milliseconds, as the program stores and compares them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vekora {

// Whole milliseconds since 1970-01-01T00:00:00Z from the system clock; 0 for an earlier clock.
std::uint64_t wall_clock_ms();
std::uint64_t to_wall_clock_ms(std::chrono::system_clock::time_point t);

// later - earlier, or 0 when that would be negative (the clock was set back).
constexpr std::uint64_t elapsed_ms(std::uint64_t earlier, std::uint64_t later) {
  return later > earlier ? later - earlier : 0;
}

// UTC time as "%Y-%m-%dT%H:%M:%SZ", whole seconds.
std::string utc_timestamp(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

}  // namespace vekora
