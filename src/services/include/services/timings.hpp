// The waits of the two background loops, in one value so tests can run the loops fast.
#pragma once

#include <chrono>

namespace vekora::services {

struct BackgroundTimings {
  std::chrono::milliseconds notice_first_delay = std::chrono::seconds(75);
  std::chrono::milliseconds notice_interval = std::chrono::hours(6);
  // The first check's wait when VEKORA_UPDATE_FIRST_DELAY_SECS gives none.
  std::chrono::milliseconds update_first_delay = std::chrono::seconds(60);
  std::chrono::milliseconds update_interval = std::chrono::hours(6);
};

}  // namespace vekora::services
