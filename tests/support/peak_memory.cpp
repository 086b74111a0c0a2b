/*
 * Measures how far resident memory peaked above its starting size, using /proc/self/status. The
 * constructor resets the kernel's peak mark and then records the current resident size; bytes()
 * later reads the peak and subtracts that start.
 */
#include "support/peak_memory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace vekora::test {

namespace {

// A "Vm…:  1234 kB" line of /proc/self/status, in bytes.
std::uint64_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The text after "Field:" is tab-padded kB, which stoull skips and stops at, so "\t  1234 kB"
    // gives 1234 * 1024 = 1263616 bytes.
    if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

}  // namespace

PeakMemoryRise::PeakMemoryRise() {
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = status_bytes("VmRSS");
}

std::uint64_t PeakMemoryRise::bytes() const {
  const std::uint64_t peak = status_bytes("VmHWM");
  // The values are unsigned, so a peak below the start would wrap around; in that case the rise is
  // 0 instead.
  return peak > start_ ? peak - start_ : 0;
}

}  // namespace vekora::test
