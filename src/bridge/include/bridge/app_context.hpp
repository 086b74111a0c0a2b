// The application context: the read-only record the desktop needs before its loop starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge/embedded_asset.hpp"
#include "bridge/grant.hpp"
#include "platform/desktop/tray.hpp"

namespace vekora::bridge {

struct Identity {
  std::string product_name;  // "Vekora"
  std::string version;       // "0.9.15"
  std::string identifier;    // com.zendrocal.vekora (the single-instance guard is named after it)
  std::string package_name;  // "vekora"
  std::string package_version;
};

// The updater's configuration entry.
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the update manifest addresses
  std::string pubkey;                  // base64 of the minisign public key file
};

struct AppContext {
  Identity identity;
  UpdaterConfig updater;
  // The window and tray icon; none when it can't be decoded.
  std::optional<platform::RgbaImage> default_window_icon;
  Capability capability;  // the opener's URL scope is is_external_scheme (navigation.hpp)
  AssetTable assets;      // the embedded page
};

AppContext make_app_context();
// The context record for the program's start (the value of make_app_context).
AppContext app_context();

}  // namespace vekora::bridge
