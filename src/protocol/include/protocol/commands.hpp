// The commands the page calls by name, and the keys of their named arguments. The page keeps
// the same lists in ui/src/protocol.ts; a page test fails when the two differ.
#pragma once

#include <string_view>

namespace vekora::protocol::commands {

// Each value is the exact string the page sends to name a command, so it works as a wire name:
// changing one here without the same change in the page's list leaves that command unmatched. The
// entries run by length of name, not by feature.
inline constexpr std::string_view LOGOUT = "logout";
inline constexpr std::string_view GET_CONFIG = "get_config";
inline constexpr std::string_view SAVE_CONFIG = "save_config";
inline constexpr std::string_view GET_NOTICES = "get_notices";
inline constexpr std::string_view GOOGLE_LOGIN = "google_login";
inline constexpr std::string_view OPEN_EXTERNAL = "open_external";
inline constexpr std::string_view OPEN_SETTINGS = "open_settings";
inline constexpr std::string_view UPDATE_INSTALL = "update_install";
inline constexpr std::string_view UPDATE_RESTART = "update_restart";
// Like every entry here, the whole string is the name; renaming it means changing the page's list
// as well.
inline constexpr std::string_view CHECK_CONNECTION = "check_connection";
inline constexpr std::string_view GET_UPDATE_STATE = "get_update_state";
inline constexpr std::string_view GET_OVERLAY_STATE = "get_overlay_state";
inline constexpr std::string_view OVERLAY_DRAG_START = "overlay_drag_start";
inline constexpr std::string_view GET_OVERLAY_NOTICE = "get_overlay_notice";
inline constexpr std::string_view OVERLAY_SET_VISIBLE = "overlay_set_visible";
inline constexpr std::string_view OVERLAY_GET_POSITION = "overlay_get_position";
inline constexpr std::string_view OVERLAY_SET_POSITION = "overlay_set_position";
inline constexpr std::string_view SET_INDICATOR_OPACITY = "set_indicator_opacity";
inline constexpr std::string_view EXTRACT_TERMS_FROM_PDF = "extract_terms_from_pdf";
// A new command goes into this list and the page's list together.
inline constexpr std::string_view OVERLAY_ENSURE_VISIBLE = "overlay_ensure_visible";

}  // namespace vekora::protocol::commands

namespace vekora::protocol::args {

// Argument keys use the page's camelCase spelling, unlike the snake_case command names above;
// string_view equality is byte for byte, so clientId and clientid differ.
inline constexpr std::string_view CFG = "cfg";
inline constexpr std::string_view CLIENT_ID = "clientId";
inline constexpr std::string_view CLIENT_SECRET = "clientSecret";
// A key of its own, separate from serverUrl below; the two are not interchangeable.
inline constexpr std::string_view URL = "url";
inline constexpr std::string_view SERVER_URL = "serverUrl";
inline constexpr std::string_view AUTH_TOKEN = "authToken";
inline constexpr std::string_view VISIBLE = "visible";
inline constexpr std::string_view X = "x";
inline constexpr std::string_view Y = "y";
inline constexpr std::string_view PERCENT = "percent";
inline constexpr std::string_view BASE64_DATA = "base64Data";

}  // namespace vekora::protocol::args
