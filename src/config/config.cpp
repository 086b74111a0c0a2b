/*
 * Builds the default configuration records. missing_key_config sets the hotkey, the ko/en language
 * hints, and the language and purpose. default_config adds the default server address to that. The
 * LLM defaults start disabled, with the built-in correction prompt.
 */
#include "config/config.hpp"

#include "settings/settings.hpp"

namespace vekora {

const std::string_view DEFAULT_SYSTEM_PROMPT =
    "너는 음성 받아쓰기 결과를 교정하는 편집기다. 오타와 잘못된 단어를 고치고, 문장을 자연스럽고 간결하게 "
    "다듬어라. 내용을 추가하거나 바꾸지 말고, 교정된 텍스트만 출력해라.";

Config default_config() {
  Config config = missing_key_config();
  config.server_url = std::string(settings::DEFAULT_SERVER_URL);
  return config;
}

Config missing_key_config() {
  Config config;
  config.hotkey = std::string(DEFAULT_HOTKEY);
  config.language_hints = {"ko", "en"};
  config.language = "ko";
  config.purpose = "general";
  return config;
}

LlmConfig missing_key_llm_config() { return LlmConfig{false, std::string(DEFAULT_SYSTEM_PROMPT)}; }

std::string ConfigParseError::text() const {
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace vekora
