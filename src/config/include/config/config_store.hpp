// Where config.json lives, and loading, saving and clearing the session token.
#pragma once

#include <filesystem>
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

  // "설정 파일을 찾을 수 없습니다: {}", "설정 파일 파싱 실패: {}", "IO 오류: {}",
  // "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)"
  std::string message() const;
};

std::filesystem::path current_config_path();
// The current file, then the files of the two earlier product folders.
std::vector<std::filesystem::path> config_paths();
// The first candidate that exists, else the current file.
std::filesystem::path resolve_config_path();

std::string normalize_server_url(std::string_view url);

Config load_config_or_default();
Result<Config, ConfigError> load_config_strict();
Result<void, ConfigError> write_config(const Config& config);
Result<void, ConfigError> clear_auth_token();

}  // namespace vekora
