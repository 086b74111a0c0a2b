// Events the native side sends to every page. The page keeps the same list in
// ui/src/protocol.ts; a page test fails when the two differ.
#pragma once

#include <string_view>

namespace vekora::protocol::events {

inline constexpr std::string_view OVERLAY_STATE = "overlay_state";
inline constexpr std::string_view OVERLAY_NOTICE = "overlay_notice";
inline constexpr std::string_view OVERLAY_SILENCE = "overlay_silence";
inline constexpr std::string_view AUDIO_LEVEL = "audio_level";
inline constexpr std::string_view OVERLAY_APP = "overlay_app";
inline constexpr std::string_view AUTH_EXPIRED = "auth_expired";
inline constexpr std::string_view NOTICES_UPDATE = "notices_update";
inline constexpr std::string_view UPDATE_STATE = "update_state";
inline constexpr std::string_view SETTINGS_CHANGED = "settings_changed";

}  // namespace vekora::protocol::events
