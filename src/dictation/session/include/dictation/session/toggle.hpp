// The one dictation at a time: a hotkey press starts it, the next press stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config_store.hpp"
#include "dictation/audio/capture.hpp"
#include "dictation/session/services.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/watch.hpp"

namespace vekora::dictation {

// The running dictation: its microphone and a sender of its stop signal.
struct DictationSession {
  CaptureStream stream;
  rt::WatchSender<bool> stop;
};

// Whether a dictation runs.
bool dictation_running();
// The running dictation, leaving none: whoever takes it ends the dictation (the next press,
// the dictation's own end, or signing out).
std::optional<DictationSession> take_dictation_session();

// Wall-clock Unix milliseconds of the latest hotkey press that reached the toggle.
extern std::atomic<std::uint64_t> LAST_TOGGLE_MS;

inline constexpr std::string_view NOTICE_CONFIG_NOT_FOUND =
    "설정을 찾지 못했어요. 메뉴바의 베코라를 열어 설정해 주세요.";
inline constexpr std::string_view NOTICE_CONFIG_UNREADABLE =
    "설정을 읽지 못했어요. 메뉴바에서 설정을 다시 저장해 주세요.";
inline constexpr std::string_view NOTICE_LOGIN_REQUIRED = "로그인이 필요해요. 설정에서 Google로 로그인해 주세요.";
inline constexpr std::string_view NOTICE_MIC_UNAVAILABLE =
    "마이크를 사용할 수 없어요. 시스템 설정에서 마이크 권한을 허용해 주세요.";

inline constexpr std::string_view NOTICE_KEYRING_HELD_BACK = KEYRING_HELD_BACK_THE_KEY;

// The notice for a configuration that can't start a dictation.
std::string_view config_error_notice(const ConfigError& error);

// Main thread. Presses closer than the debounce to the one before are ignored; a press during
// a dictation stops it; otherwise a new dictation starts with the configuration on disk. The
// main thread never waits for the keyring: a start that needs the session key from it goes on
// once the key is in, and a press before that calls the start off.
void toggle_dictation(const platform::AppHandle& app, const DictationServices& services = {});

// Stops a running dictation as the hotkey's stop press does, for a request from elsewhere
// (signing out); nothing when none runs. Waits for the capture thread to end.
void stop_dictation(const platform::AppHandle& app);

}  // namespace vekora::dictation
