#include "config/config_store.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <optional>

#include "core/unicode.hpp"
#include "log/log.hpp"
#include "platform/storage/atomic_file.hpp"
#include "platform/storage/data_protection.hpp"
#include "platform/storage/file_read.hpp"
#include "platform/storage/known_folders.hpp"
#include "settings/settings.hpp"

namespace vekora {

namespace {

// A sealed token is stored as this marker and the base64 text of the sealed bytes; any other
// text is a token in the clear (files from before tokens were sealed, earlier folders).
constexpr std::string_view SEALED_MARKER = "vekora-sealed:v1:";

// The key's place and the keyring's troubles, in the log: the token is only as safe as a key
// file beside it.
constexpr std::string_view KEY_IN_KEY_FILE = "키링 사용 불가({}): 세션 키를 키 파일에 보관";
constexpr std::string_view NO_SECRET_SERVICE = "Secret Service 없음";
constexpr std::string_view DAMAGED_ITEM_REPLACED = "키링의 세션 키 항목을 새 키로 바꿈(쓸 수 없는 항목): ";
constexpr std::string_view KEYRING_HELD_BACK = "키링 오류: ";
constexpr std::string_view KEY_NOT_KEPT = "세션 키 보관 실패: ";
// A save's failure when neither the keyring nor the key file keeps the key; the keyring's own
// words stay in the log.
constexpr std::string_view KEY_KEPT_NOWHERE = "세션 키를 키링에도 키 파일에도 보관하지 못했어요";

std::filesystem::path base_dir() {
  auto roaming = platform::roaming_data_dir();
  return roaming ? *roaming : std::filesystem::path(".");
}

// Whatever the file system can report metadata for, a folder included.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

ConfigError io_error(std::string detail) { return ConfigError{ConfigError::Kind::Io, {}, std::move(detail)}; }

Result<std::string, ConfigError> read_text(const std::filesystem::path& path) {
  auto text = platform::read_whole_file(path);
  if (!text) return fail(io_error(text.error().message()));
  if (!unicode::is_valid_utf8(*text)) return fail(io_error("stream did not contain valid UTF-8"));
  return std::move(text).value();
}

Result<Config, ConfigError> read_config(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return fail(std::move(text).error());
  auto config = parse_config(*text);
  if (!config) return fail(ConfigError{ConfigError::Kind::Parse, {}, config.error().text()});
  return std::move(config).value();
}

// Told by the use that brought the key into memory, so once a run.
void note_key_place(const platform::Protected& protection) {
  if (protection.key_file) {
    const auto& failure = protection.key_file->keyring_failure;
    std::string line(KEY_IN_KEY_FILE);
    line.replace(line.find("{}"), 2, failure ? failure->full_text() : std::string(NO_SECRET_SERVICE));
    log_line(line);
  }
  if (protection.replaced_damaged_item) {
    log_line(std::string(DAMAGED_ITEM_REPLACED) + protection.replaced_damaged_item->full_text());
  }
}

bool is_sealed(std::string_view stored) { return stored.starts_with(SEALED_MARKER); }

// The marker and the base64 text of the sealed bytes.
std::string stored_form(const platform::Protected& sealed) {
  const std::string& bytes = sealed.bytes;
  std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);  // the terminating NUL
  return std::string(SEALED_MARKER) + b64;
}

Result<std::string, ConfigError> seal_token(const std::string& token, platform::KeyringPrompt prompt) {
  if (token.empty()) return std::string();
  auto sealed = platform::protect(token, prompt);
  if (!sealed) {
    const auto& failure = sealed.error();
    log_line(std::string(KEY_NOT_KEPT) + failure.error.full_text());
    return fail(io_error(failure.keyring ? std::string(KEY_KEPT_NOWHERE) : failure.error.full_text()));
  }
  note_key_place(*sealed);
  return stored_form(*sealed);
}

// The sealed bytes of a stored token; none when its text is not base64 as written.
std::optional<std::string> sealed_bytes(std::string_view stored) {
  const std::string_view b64 = stored.substr(SEALED_MARKER.size());
  std::string sealed(b64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No end pointer: the whole text must be base64, padding included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), b64.data(),
                        b64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  sealed.resize(length);
  return sealed;
}

// A stored token opened, or why it can't be: it reads as signed out then.
struct OpenedToken {
  std::string token;
  std::optional<Error> unopened;
  bool keyring = false;  // the keyring held back the key
};

OpenedToken open_token(std::string_view stored) {
  if (!is_sealed(stored)) return {std::string(stored), std::nullopt, false};
  auto sealed = sealed_bytes(stored);
  if (!sealed) return {{}, Error("the stored token is damaged"), false};
  auto token = platform::unprotect(*sealed);
  if (!token) {
    auto failure = std::move(token).error();
    if (failure.keyring) log_line(std::string(KEYRING_HELD_BACK) + failure.error.full_text());
    return {{}, std::move(failure.error), failure.keyring};
  }
  note_key_place(*token);
  return {std::move(token->bytes), std::nullopt, false};
}

// The record of the file the loads read, its token as stored; none when there is no such
// file or it can't be read.
std::optional<Config> read_stored() {
  const auto path = resolve_config_path();
  if (!path_exists(path)) return std::nullopt;
  auto config = read_config(path);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

// Writes config to the current file with token_text, the token already in its stored form.
Result<void, ConfigError> save(const Config& config, Result<std::string, ConfigError> token_text) {
  const auto path = current_config_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(io_error(ec.message()));
  if (!token_text) return fail(std::move(token_text).error());
  Config stored = config;
  stored.auth_token = std::move(token_text).value();
  if (auto written = platform::replace_file_atomically(path, config_to_json(stored)); !written) {
    return fail(io_error(written.error().message()));
  }
  return {};
}

// What every load does after reading the file; how the token fared.
OpenedToken finish_load(Config& config) {
  OpenedToken opened = open_token(config.auth_token);
  config.auth_token = std::move(opened.token);
  config.server_url = normalize_server_url(config.server_url);
  return opened;
}

bool contains(std::string_view text, std::string_view marker) {
  return !marker.empty() && text.find(marker) != std::string_view::npos;
}

}  // namespace

std::string ConfigError::message() const {
  switch (kind) {
    case Kind::NotFound: return "설정 파일을 찾을 수 없습니다: " + path.string();
    case Kind::Parse: return "설정 파일 파싱 실패: " + detail;
    case Kind::Io: return "IO 오류: " + detail;
    case Kind::MissingAuth: break;
  }
  if (keyring) return std::string(KEYRING_HELD_BACK_THE_KEY);
  return "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)";
}

std::filesystem::path current_config_path() { return base_dir() / "vekora" / "config.json"; }

std::vector<std::filesystem::path> config_paths() {
  const auto base = base_dir();
  return {base / "vekora" / "config.json", base / "murkeshing" / "config.json", base / "murkesh" / "config.json"};
}

std::filesystem::path resolve_config_path() {
  for (const auto& path : config_paths()) {
    if (path_exists(path)) return path;
  }
  return current_config_path();
}

std::string normalize_server_url(std::string_view url) {
  const std::string_view trimmed = unicode::trim(url);
  if (trimmed.empty() || contains(trimmed, settings::HOSTING_MARKER_DOTTED) ||
      contains(trimmed, settings::HOSTING_MARKER_PLAIN)) {
    return std::string(settings::DEFAULT_SERVER_URL);
  }
  return std::string(trimmed);
}

Config load_config_or_default() { return load_config_noting_token().config; }

ConfigAndToken load_config_noting_token() {
  auto config = read_stored();
  if (!config) return {default_config(), std::nullopt};
  auto opened = finish_load(*config);
  return {std::move(*config), std::move(opened.unopened)};
}

Config load_config_without_token() {
  Config config = read_stored().value_or(default_config());
  config.auth_token.clear();
  config.server_url = normalize_server_url(config.server_url);
  return config;
}

bool token_stored() {
  const auto config = read_stored();
  return config && !unicode::trim(config->auth_token).empty();
}

TokenKeyNeed token_key_need() {
  if (platform::session_key_in_memory()) return TokenKeyNeed::None;
  const auto config = read_stored();
  if (!config || config->auth_token.empty()) return TokenKeyNeed::None;
  return is_sealed(config->auth_token) ? TokenKeyNeed::ToOpen : TokenKeyNeed::ToSeal;
}

void fetch_token_key() {
  const auto config = read_stored();
  if (!config || config->auth_token.empty()) return;
  // The key stays in memory, or the keyring's failure for the use that follows, which tells it.
  if (!is_sealed(config->auth_token)) {
    if (auto sealed = platform::protect(config->auth_token, platform::KeyringPrompt::Never))
      note_key_place(*sealed);
  } else if (auto sealed = sealed_bytes(config->auth_token)) {
    if (auto opened = platform::unprotect(*sealed)) note_key_place(*opened);
  }
}

Result<Config, ConfigError> load_config_strict() {
  const auto path = resolve_config_path();
  if (!path_exists(path)) return fail(ConfigError{ConfigError::Kind::NotFound, path, {}});
  auto read = read_config(path);
  if (!read) return fail(std::move(read).error());
  Config config = std::move(read).value();
  const OpenedToken opened = finish_load(config);
  if (unicode::trim(config.auth_token).empty())
    return fail(ConfigError{ConfigError::Kind::MissingAuth, {}, {}, opened.keyring});
  return config;
}

Result<void, ConfigError> write_config(const Config& config) {
  return save(config, seal_token(config.auth_token, platform::KeyringPrompt::Allowed));
}

Result<void, ConfigError> write_config_keeping_token(const Config& config) {
  std::string stored = read_stored().value_or(default_config()).auth_token;
  // A token still in the clear (an earlier release's file) is sealed by the first save that
  // can without prompting; until then it stays as it was.
  if (!stored.empty() && !is_sealed(stored)) {
    if (auto sealed = platform::protect(stored, platform::KeyringPrompt::Never)) {
      note_key_place(*sealed);
      stored = stored_form(*sealed);
    }
  }
  return save(config, std::move(stored));
}

Result<void, ConfigError> clear_auth_token() {
  Config config = load_config_without_token();
  if (auto saved = write_config(config); !saved) return saved;
  const auto current = current_config_path();
  // The earlier folders: best effort, the record written back as it was read.
  for (const auto& path : config_paths()) {
    if (path == current || !path_exists(path)) continue;
    auto earlier = read_config(path);
    if (!earlier || earlier->auth_token.empty()) continue;
    earlier->auth_token.clear();
    (void)platform::replace_file_atomically(path, config_to_json(*earlier));
  }
  return {};
}

}  // namespace vekora
