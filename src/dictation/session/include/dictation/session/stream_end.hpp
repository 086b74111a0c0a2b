// How the end of a speech stream is told to the user: the class of the failure, and the
// notice for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vekora::dictation {

enum class EndKind { Auth, Blocked, Other };

// By the words and close codes in the failure's full text: the server rejected the session
// token (4001), the account is suspended (4004), or anything else.
EndKind classify_stream_end(std::string_view end_text);

struct StreamEndNotice {
  std::string text;
  bool open_settings = false;
  bool operator==(const StreamEndNotice&) const = default;
};

inline constexpr std::string_view NOTICE_LOGIN_EXPIRED = "로그인이 만료됐어요. 설정에서 다시 로그인해 주세요.";
inline constexpr std::string_view NOTICE_SERVER_PROBLEM =
    "잠시 음성 인식 서버에 문제가 생겼어요. 잠시 후 다시 시도해 주세요.";
inline constexpr std::string_view NOTICE_DISCONNECTED = "연결이 끊겼어요. 잠시 후 다시 눌러 시작해 주세요.";
inline constexpr std::string_view NOTICE_CANNOT_CONNECT =
    "서버에 연결하지 못했어요. 인터넷 연결을 확인하고 다시 시도해 주세요.";
inline constexpr std::string_view NOTICE_START_FAILED = "받아쓰기를 시작하지 못했어요. 잠시 후 다시 시도해 주세요.";
// "이용이 정지된 계정이에요. {CONTACT_EMAIL}으로 문의해 주세요."
std::string notice_account_blocked();

// The notice for a stream that ended for good; connected tells whether that session's
// connection had been established.
StreamEndNotice stream_end_notice(EndKind kind, std::string_view end_text, bool connected);

}  // namespace vekora::dictation
