/*
 * Assembles the start-up context record from the settings constants, the embedded asset tables and
 * the window grant, and decodes the default icon from the embedded icons.
 */
#include "bridge/app_context.hpp"

#include <span>

#include "bridge/assets.hpp"
#include "platform/desktop/image.hpp"
#include "settings/settings.hpp"

namespace vekora::bridge {

namespace {

// The default icon: the 128 px mark (tray panels and window managers scale it down).
std::optional<platform::RgbaImage> default_icon() {
  // Lookup, decompression and decoding each return no icon on failure rather than an error, so the
  // context is always built.
  const EmbeddedAsset* png = find_asset(EMBEDDED_ICONS, "/128x128.png");
  if (!png) return std::nullopt;
  auto bytes = decompress_asset(*png);
  if (!bytes) return std::nullopt;
  auto image = platform::decode_image(std::span<const std::uint8_t>(*bytes));
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace

AppContext make_app_context() {
  AppContext context;
  // The version fills both the version and the package version fields.
  context.identity = {std::string(settings::PRODUCT_NAME), std::string(settings::VERSION),
                      std::string(settings::IDENTIFIER), "vekora", std::string(settings::VERSION)};
  context.updater = {{std::string(settings::DEFAULT_UPDATE_ENDPOINT)}, std::string(settings::UPDATE_PUBKEY)};
  context.default_window_icon = default_icon();
  context.capability = window_capability();
  context.assets = EMBEDDED_ASSETS;
  return context;
}

AppContext app_context() { return make_app_context(); }

}  // namespace vekora::bridge
