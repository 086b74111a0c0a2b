/*
 * Looks up, decompresses and types the files embedded in the program. Lookup binary-searches a
 * table that must be sorted by path. Decompression inflates the stored brotli stream into a buffer
 * of the recorded size. The content type comes from the extension alone.
 */
#include "bridge/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace vekora::bridge {

const EmbeddedAsset* find_asset(AssetTable table, std::string_view request_path) {
  // Cuts at the first ? or #: "/index.html?overlay=1" looks up "/index.html"; with neither, npos
  // keeps the whole path.
  const auto end = request_path.find_first_of("?#");
  const std::string_view path = request_path.substr(0, end);
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  // The recorded size caps the output: a stream that decodes to more fails instead of growing, and
  // one that decodes to fewer bytes fails the size check.
  std::vector<std::uint8_t> out(asset.size);
  std::size_t size = out.size();
  const auto r = BrotliDecoderDecompress(asset.stored_size, asset.stored, &size, out.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return fail(Error("embedded asset " + std::string(asset.path) + " is damaged"));
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {"css", "text/css"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ico", "image/x-icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"mjs", "text/javascript"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot only counts in the last segment: in "/assets.v2/app" the dot comes before the last
  // slash, so the result is octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // Lowercased so "/Logo.PNG" matches "png"; a trailing dot leaves an empty extension, which
  // matches nothing.
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace vekora::bridge
