// The update manifest the update endpoint answers:
//   {"version": "1.2.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of a .minisig>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "services/updater/version.hpp"

namespace vekora::services {

// The platform key of this build's artifact: the program's executable itself.
inline constexpr std::string_view UPDATER_PLATFORM = "linux-x86_64";

struct Release {
  std::string version;  // as the manifest writes it
  Version parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // where the artifact is downloaded from
  std::string signature;  // base64 of the minisign signature file of the artifact
};

// Reads a manifest; "notes" and "pub_date" may be missing or null, everything else must be
// there with its type, and the version must be a semantic version.
Result<Release> parse_manifest(std::string_view text, std::string_view platform = UPDATER_PLATFORM);

}  // namespace vekora::services
