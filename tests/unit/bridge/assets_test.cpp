/*
 * Checks the embedded page assets against the UI folder on disk: each file is found under its path
 * and decompresses to the same bytes, lookup takes only exact paths and ignores query and
 * fragment, damaged or mis-sized data fails, and the content type follows the file extension.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/assets.hpp"
#include "support/temp_home.hpp"

namespace vekora::bridge {
namespace {

namespace fs = std::filesystem;

// The key is "/" plus the relative path with forward slashes; the count check at the end also
// rules out embedded entries that have no file in the folder.
TEST(EmbeddedAssets, EveryFileOfThePageFolderIsServedByteForByte) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(VEKORA_UI_DIR_FOR_TEST)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = "/" + fs::relative(entry.path(), VEKORA_UI_DIR_FOR_TEST).generic_string();
    const EmbeddedAsset* asset = find_asset(EMBEDDED_ASSETS, path);
    ASSERT_NE(asset, nullptr) << path;
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), test::read_file(entry.path())) << path;
  }
  EXPECT_EQ(EMBEDDED_ASSETS.size(), files);
}

// Everything from the first "?" or "#" on is dropped before the lookup.
TEST(EmbeddedAssets, QueryAndFragmentAreNotPartOfTheKey) {
  const EmbeddedAsset* page = find_asset(EMBEDDED_ASSETS, "/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/index.html?overlay=1"), page);
  EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/index.html?a=b&overlay=1#top"), page);
  EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/index.html#settings"), page);
}

// No normalisation happens: case, a missing or doubled leading slash, a trailing slash, dot
// segments and directories all miss.
TEST(EmbeddedAssets, OnlyExactPathsAreFound) {
  for (const char* path : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/assets",
                           "/assets/", "//index.html", "/../index.html", "/./index.html", "/nope.js"}) {
    EXPECT_EQ(find_asset(EMBEDDED_ASSETS, path), nullptr) << path;
  }
}

// The hand-built asset has four garbage bytes and a claimed size of 10. Adding one to the expected
// size must also fail, so decompression insists on the exact length, and halving the stored length
// stands for a cut-off stream.
TEST(EmbeddedAssets, DamagedStreamsFailInsteadOfServingGarbage) {
  const EmbeddedAsset* page = find_asset(EMBEDDED_ASSETS, "/index.html");
  ASSERT_NE(page, nullptr);
  const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  EXPECT_FALSE(decompress_asset({"/x.html", garbage, sizeof garbage, 10}));
  EmbeddedAsset wrong_size = *page;
  wrong_size.size += 1;
  EXPECT_FALSE(decompress_asset(wrong_size));
  EmbeddedAsset truncated = *page;
  truncated.stored_size /= 2;
  EXPECT_FALSE(decompress_asset(truncated));
}

// The extension is matched in any case (".SVG"), only the last extension counts (".tar.zst" is
// unknown), and a dot in a folder name is no extension.
TEST(EmbeddedAssets, ContentTypeFollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Nc1yRLe9.js", "text/javascript"},
      {"/assets/index-BQvQOdxF.css", "text/css"},
      {"/logo.SVG", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/data.json", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.woff", "font/woff"},
      {"/favicon.ico", "image/x-icon"},
      {"/README", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace vekora::bridge
