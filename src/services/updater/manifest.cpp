/*
 * Turns the text of an update manifest into a Release for one platform, failing with a message at
 * the first field that is wrong. parse_json reads the text, and string_member and is_absent tell a
 * string member apart from a missing or null one. parse_manifest then checks the fields in a fixed
 * order: a version that parses as a semantic version, then the optional notes and pub_date, then
 * the entry for the platform. That entry must be an object holding both url and signature strings.
 */
#include "services/updater/manifest.hpp"

#include "core/json.hpp"

namespace vekora::services {

namespace {

// A member that is a string, or none when it is missing, null or of another type.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Together with string_member, this separates an allowed absence (missing or null) from a member
// of the wrong type.
bool is_absent(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null();
}

}  // namespace

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  const auto read = parse_json(text);
  if (!read) return fail(Error("the update manifest is not valid JSON"));
  const Json& manifest = *read;
  if (!manifest.is_object()) return fail(Error("the update manifest is not a JSON object"));

  Release release;
  auto version = string_member(manifest, "version");
  if (!version) return fail(Error("the update manifest has no \"version\" text"));
  const auto parsed = parse_version(*version);
  if (!parsed) return fail(Error("the update manifest's version is not a semantic version: " + *version));
  release.version = std::move(*version);
  release.parsed_version = *parsed;

  // Both optional fields share one check. "notes": null or no notes at all leaves the field empty,
  // while "notes": 5 fails.
  for (const auto key : {"notes", "pub_date"}) {
    auto value = string_member(manifest, key);
    if (!value && !is_absent(manifest, key)) {
      return fail(Error(std::string("the update manifest's \"") + key + "\" is not a text"));
    }
    (key == std::string_view("notes") ? release.notes : release.pub_date) = std::move(value);
  }

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return fail(Error("the update manifest has no \"platforms\" object"));
  }
  // Only the requested platform's entry is read, so a malformed entry for another platform does
  // not fail this parse.
  const auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return fail(Error("the update manifest has no release for " + std::string(platform)));
  }
  auto url = string_member(*entry, "url");
  auto signature = string_member(*entry, "signature");
  // Both members are required; a release with only one of them is rejected.
  if (!url || !signature) {
    return fail(Error("the update manifest's " + std::string(platform) +
                      " release lacks its \"url\" or \"signature\""));
  }
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

}  // namespace vekora::services
