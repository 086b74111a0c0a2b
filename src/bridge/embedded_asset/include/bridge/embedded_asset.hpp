// One file of the embedded page (or icons), stored as a brotli stream; tables of them are
// generated at build time by vekora_embed_assets (cmake/EmbedAssets.cmake), sorted by path.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vekora::bridge {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html", "/assets/app.js"
  const unsigned char* stored;  // one brotli stream
  std::size_t stored_size;
  std::size_t size;  // bytes once decompressed
};

using AssetTable = std::span<const EmbeddedAsset>;

}  // namespace vekora::bridge
