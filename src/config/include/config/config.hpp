// The configuration record, its defaults, and its file form (config.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vekora {

inline constexpr std::string_view DEFAULT_HOTKEY = "CmdOrCtrl+Shift+Space";
extern const std::string_view DEFAULT_SYSTEM_PROMPT;

struct GeneralItem {
  std::string key;
  std::string value;
  bool operator==(const GeneralItem&) const = default;
};

struct LlmConfig {
  bool enabled = false;
  std::string system_prompt;
  bool operator==(const LlmConfig&) const = default;
};

// Fields in file order; each named by its JSON key.
struct Config {
  std::string server_url;
  std::string auth_token;
  std::vector<std::string> terms;
  std::string hotkey;
  std::vector<std::string> language_hints;
  bool language_hints_strict = false;
  std::string language;
  std::string purpose;
  std::vector<GeneralItem> context_general;
  std::optional<LlmConfig> llm;
  bool show_indicator = true;
  std::uint8_t indicator_opacity = 30;
  bool operator==(const Config&) const = default;
};

// The built-in settings of a first run.
Config default_config();
// What a file that names no key at all reads as: `default_config` but with an empty server
// address (the store fills that in when it loads).
Config missing_key_config();
// What `"llm": {}` reads as: polishing off, with the built-in prompt.
LlmConfig missing_key_llm_config();

// A fault of the reader: its description, and where in the text it was found (1-based line;
// the column counts bytes, as the reader reports it).
struct ConfigParseError {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;
  // "{description} at line {line} column {column}"
  std::string text() const;
};

// Reads the whole text of config.json (object or array form). The text is valid UTF-8 (the
// caller checks); faults are described in the fixed words of config/json_reader.hpp.
Result<Config, ConfigParseError> parse_config(std::string_view text);

// The file's text: two-space indented JSON, LF line ends, no final line feed.
std::string config_to_json(const Config& config);

}  // namespace vekora
