// Release versions as the update manifest gives them: semantic versions (MAJOR.MINOR.PATCH,
// an optional "-" pre-release and "+" build metadata).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekora::services {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers, in order

  // Precedence: the three numbers, then a version with a pre-release comes before the same
  // version without one, identifier by identifier (numbers by value and before words, words
  // by their bytes, a shorter list first). Build metadata plays no part.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// None unless text is a whole semantic version (no leading "v", no leading zeros, no blanks).
std::optional<Version> parse_version(std::string_view text);

}  // namespace vekora::services
