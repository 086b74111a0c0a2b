// The update check loop and the updater it shares with the install: every six hours the update
// manifest is asked for a newer release, and one that is found is published as "available".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/slot.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/runtime.hpp"
#include "services/timings.hpp"
#include "services/updater/updater.hpp"
#include "settings/settings.hpp"

namespace vekora::services {

inline constexpr std::string_view UPDATE_FIRST_DELAY_VARIABLE = "VEKORA_UPDATE_FIRST_DELAY_SECS";
inline constexpr std::string_view UPDATE_ENDPOINT_VARIABLE = "VEKORA_UPDATE_ENDPOINT";

// The version that an install of this run put in place of the program's file, if any.
using InstalledVersion = Slot<std::string>;

// The process's own: the check loop and the install command share it, so a release once
// installed is neither offered nor downloaded again before the program restarts.
std::shared_ptr<InstalledVersion> installed_this_run();

// What the updater is made from: the key and version of this build, the built-in endpoint.
struct UpdaterDeps {
  std::string pubkey = std::string(settings::UPDATE_PUBKEY);
  std::string current_version = std::string(settings::VERSION);
  std::string default_endpoint = std::string(settings::DEFAULT_UPDATE_ENDPOINT);
  // Once it holds a version, a release must be newer than that one instead.
  std::shared_ptr<InstalledVersion> installed = installed_this_run();
  std::uint64_t max_download = MAX_UPDATE_DOWNLOAD;
};

// The first check's wait from the variable's value: a whole number of seconds, written as
// digits with at most one "+" in front, that fits 64 bits; otherwise (none, empty, a sign
// alone, "-", blanks, other characters, too large) the fallback.
std::chrono::milliseconds first_update_delay(std::optional<std::string_view> value,
                                             std::chrono::milliseconds fallback);

// An updater whose only endpoint is VEKORA_UPDATE_ENDPOINT (read now; set but empty counts)
// or else the built-in one, comparing with the installed version when there is one.
Result<Updater> build_updater(const platform::AppHandle& app, const UpdaterDeps& deps = {});

// Runs for the life of the process; only logs and publishes.
rt::Task<void> update_check_task(platform::AppHandle app, BackgroundTimings timings = {},
                                 UpdaterDeps deps = {});

}  // namespace vekora::services
