// How far the process's resident memory rose at its peak while something ran: for tests that
// bound what an operation may hold at once (a figure, not a time, so it does not depend on the
// machine's speed).
#pragma once

#include <cstdint>

namespace vekora::test {

// What a test allows beyond the data it bounds: buffers of the libraries, and the pages a
// thread or an allocator arena takes. The address sanitizer holds freed blocks back (up to
// 256 MiB) before it reuses them, so in its build only growth beyond that shows.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t MEMORY_MARGIN = std::uint64_t{256 + 32} << 20;
#else
inline constexpr std::uint64_t MEMORY_MARGIN = std::uint64_t{32} << 20;
#endif

class PeakMemoryRise {
 public:
  // Sets the kernel's peak mark (VmHWM) back to the resident size now.
  PeakMemoryRise();
  // Bytes by which the peak since then exceeds the resident size at the start.
  std::uint64_t bytes() const;

 private:
  std::uint64_t start_ = 0;
};

}  // namespace vekora::test
