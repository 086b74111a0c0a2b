// config_to_json: the file's text, two-space indented, in field order.
#include <nlohmann/json.hpp>
#include <string>

#include "config/config.hpp"

namespace vekora {

std::string config_to_json(const Config& c) {
  using nlohmann::ordered_json;
  ordered_json context = ordered_json::array();
  for (const auto& pair : c.context_general) context.push_back({{"key", pair.key}, {"value", pair.value}});
  ordered_json llm = nullptr;
  if (c.llm) llm = {{"enabled", c.llm->enabled}, {"system_prompt", c.llm->system_prompt}};
  const ordered_json file = {
      {"server_url", c.server_url},
      {"auth_token", c.auth_token},
      {"terms", c.terms},
      {"hotkey", c.hotkey},
      {"language_hints", c.language_hints},
      {"language_hints_strict", c.language_hints_strict},
      {"language", c.language},
      {"purpose", c.purpose},
      {"context_general", std::move(context)},
      {"llm", std::move(llm)},
      {"show_indicator", c.show_indicator},
      {"indicator_opacity", c.indicator_opacity},
  };
  // The record's texts were read as UTF-8; a stray byte is replaced rather than thrown on.
  return file.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace vekora
