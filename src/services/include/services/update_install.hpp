// The page's "update_install": one run at a time finds the newest release, downloads it with
// progress published to the pages, verifies it and puts it in place of the program's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/runtime.hpp"
#include "services/update_check.hpp"

namespace vekora::services {

// The progress of one download in whole percent, published only when it changes.
class DownloadProgress {
 public:
  // The percent to publish after a chunk of this length, if it differs from the last one; none
  // when it does not, or when no length (or 0) was announced.
  std::optional<std::uint8_t> on_chunk(std::uint64_t chunk_length, std::optional<std::uint64_t> announced);

 private:
  std::uint64_t total_ = 0;
  std::uint64_t last_percent_ = std::numeric_limits<std::uint64_t>::max();  // nothing published yet
};

struct InstallDeps {
  UpdaterDeps updater;
  // The running program's own file (not /proc/self/exe, which names the old copy once the new
  // one is in place); resolved once at start.
  std::filesystem::path program_file;
};

// Null answer (success) when installed ("ready" published), when there is no newer release and
// when another run is under way; otherwise the failure's text, also logged.
rt::Task<Result<void, std::string>> update_install(platform::AppHandle app, InstallDeps deps);

}  // namespace vekora::services
