// Where config.json lives, and loading, saving and clearing the session token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "core/result.hpp"

namespace vekora {

// The strict loader's and the savers' failure.
struct ConfigError {
  enum class Kind { NotFound, Parse, Io, MissingAuth };
  Kind kind;
  std::filesystem::path path;  // NotFound
  std::string detail;          // Parse: the reader's error text; Io: the system's description
  // MissingAuth: a token is stored, but the keyring did not give the key that opens it.
  bool keyring = false;

  // "설정 파일을 찾을 수 없습니다: {}", "설정 파일 파싱 실패: {}", "IO 오류: {}",
  // "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)", or for the keyring's
  // refusal KEYRING_HELD_BACK_THE_KEY
  std::string message() const;
};

inline constexpr std::string_view KEYRING_HELD_BACK_THE_KEY =
    "키링에서 로그인 정보를 열지 못했어요. 키링이 잠겨 있다면 잠금을 풀고 다시 시도해 주세요.";

std::filesystem::path current_config_path();
// The current file, then the files of the two earlier product folders.
std::vector<std::filesystem::path> config_paths();
// The first candidate that exists, else the current file.
std::filesystem::path resolve_config_path();

std::string normalize_server_url(std::string_view url);

// The session token is sealed in the file (see platform/storage/data_protection.hpp). A load
// that opens it may ask the desktop's keyring, whose unlock prompt can come up when it is
// locked, unless the key is in memory already; on the main thread only the key in memory
// serves (token_key_need, fetch_token_key). A token that can't be opened reads as empty
// (signed out), the file untouched; a keyring that held back its key is logged.
Config load_config_or_default();
Result<Config, ConfigError> load_config_strict();
// The lenient load, and why a stored token reads as empty when it could not be opened (none
// when it opened, or none is stored).
struct ConfigAndToken {
  Config config;
  std::optional<Error> token_unopened;
};
ConfigAndToken load_config_noting_token();
// The lenient load with auth_token left empty and the keyring never asked: for the uses that
// don't send the token (the start, the background loops), which must not prompt. Save such a
// record with write_config_keeping_token, never with write_config.
Config load_config_without_token();
// Whether the file that loads read holds a session token, answered from the file alone: no
// keyring is asked, so a token the keyring won't open now counts as stored.
bool token_stored();

// What the stored token still needs of the keyring: nothing (no token, or the key is in
// memory), the key to open it (sealed), or the key to seal it at the next save (in the clear,
// from an earlier release). Answered from the file and memory alone: never blocks.
enum class TokenKeyNeed { None, ToOpen, ToSeal };
TokenKeyNeed token_key_need();
// Brings that key into memory for the run: to open, the keyring's unlock prompt may come up;
// to seal, nothing prompts. Blocks for as long as the keyring takes: off the main thread.
void fetch_token_key();

// Saves config with its token sealed.
Result<void, ConfigError> write_config(const Config& config);
// Saves config with the token that is stored now in place of its own, kept as stored: a
// sealed token is neither opened nor changed, so no key is needed and a token the keyring
// won't open now survives. One in the clear is sealed when that needs no prompt (on the main
// thread: when the key is in memory), else kept as it was for a later save.
Result<void, ConfigError> write_config_keeping_token(const Config& config);
Result<void, ConfigError> clear_auth_token();

}  // namespace vekora
