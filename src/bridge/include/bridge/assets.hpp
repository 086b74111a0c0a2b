// Serving the embedded page: path lookup, decompression and content types.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/embedded_asset.hpp"
#include "core/result.hpp"

namespace vekora::bridge {

// The built page folder (ui/dist, or the CMake cache setting VEKORA_UI_DIR), one entry per file.
extern const AssetTable EMBEDDED_ASSETS;
// icons/: the program's icons (PNG).
extern const AssetTable EMBEDDED_ICONS;

// The entry whose path equals the request path exactly; a query ("?overlay=1") or fragment
// is not part of the key. None for any other path.
const EmbeddedAsset* find_asset(AssetTable table, std::string_view request_path);

// A fresh copy of the entry's bytes; fails when the stream is damaged or has the wrong size.
Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// The content type that the path's extension implies ("application/octet-stream" for others).
std::string_view content_type_for(std::string_view path);

}  // namespace vekora::bridge
