// Reading and saving the configuration from the settings page, and the overlay's opacity.
#include <nlohmann/json.hpp>

#include "command_sets.hpp"
#include "config/config_store.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "dictation/session/overlay.hpp"
#include "log/log.hpp"
#include "protocol/commands.hpp"
#include "protocol/events.hpp"

namespace vekora::commands {

namespace {

namespace names = protocol::commands;
namespace args = protocol::args;

constexpr std::string_view HOTKEY_FAILED = "단축키 등록 실패: ";
// A command that waits for the session key from the keyring, which may take a while (its
// prompt up, or a daemon that doesn't answer).
constexpr std::string_view KEYRING_WAIT = "키링 대기: ";
constexpr std::string_view UNREGISTER_FAILED = "failed to unregister shortcuts";
// Where the opacity is used it is a percentage; larger values are stored as full.
constexpr std::uint8_t MAX_OPACITY = 100;

// The record as the page reads it: compact, its keys in the file's order.
std::string config_page_json(const Config& c) {
  nlohmann::ordered_json out;
  out["server_url"] = c.server_url;
  out["auth_token"] = c.auth_token;
  out["terms"] = c.terms;
  out["hotkey"] = c.hotkey;
  out["language_hints"] = c.language_hints;
  out["language_hints_strict"] = c.language_hints_strict;
  out["language"] = c.language;
  out["purpose"] = c.purpose;
  out["context_general"] = nlohmann::ordered_json::array();
  for (const auto& item : c.context_general) {
    nlohmann::ordered_json entry;
    entry["key"] = item.key;
    entry["value"] = item.value;
    out["context_general"].push_back(std::move(entry));
  }
  if (c.llm) {
    nlohmann::ordered_json llm;
    llm["enabled"] = c.llm->enabled;
    llm["system_prompt"] = c.llm->system_prompt;
    out["llm"] = std::move(llm);
  } else {
    out["llm"] = nullptr;
  }
  out["show_indicator"] = c.show_indicator;
  out["indicator_opacity"] = c.indicator_opacity;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Puts accelerator into service in place of the registered one. On a refusal the old one is
// registered again, so the user keeps a working hotkey.
Result<void, std::string> reregister_hotkey(const platform::AppHandle& app, const std::string& accelerator) {
  const std::string old = registered_hotkey();
  if (accelerator == old) return {};
  if (!app->shortcuts().unregister_all())
    return fail(std::string(HOTKEY_FAILED) + std::string(UNREGISTER_FAILED));
  if (auto registered = register_hotkey(app, accelerator); !registered) {
    (void)register_hotkey(app, old);
    // The operation's own message only; why the service refused stays out of the page's text.
    return fail(std::string(HOTKEY_FAILED) + registered.error().message());
  }
  set_registered_hotkey(accelerator);
  return {};
}

Answer save_config(const platform::AppHandle& app, Config config) {
  if (auto hotkey = reregister_hotkey(app, config.hotkey); !hotkey) return fail(std::move(hotkey.error()));
  // The page can't change the session token: the stored one is kept, as stored.
  if (auto saved = write_config_keeping_token(config); !saved) return fail(saved.error().message());
  (void)app->emit(protocol::events::SETTINGS_CHANGED,
                  compact_json(Json{{"show_indicator", config.show_indicator},
                                    {"indicator_opacity", config.indicator_opacity}}));
  // Saved with the indicator on while signed in (it may have just been turned on): the overlay
  // is prepared as at the start, after this answer has gone out.
  dictation::prepare_overlay_if_worthwhile(app);
  return null_answer();
}

Answer set_indicator_opacity(std::uint8_t percent) {
  const std::uint8_t stored = std::min(percent, MAX_OPACITY);
  Config config = load_config_without_token();
  config.indicator_opacity = stored;
  if (auto saved = write_config_keeping_token(config); !saved) return fail(saved.error().message());
  dictation::set_overlay_opacity(stored);
  return std::to_string(stored);
}

// The session key from the keyring before the body: the settings window shown (reading the
// token may prompt to unlock the keyring), and the saves of a token still in the clear (which
// seal it, never prompting).
CommandEntry::Preparation key_fetched_when(TokenKeyNeed need, std::string_view command) {
  return {[need] { return token_key_need() == need; },
          [command] {
            log_line(std::string(KEYRING_WAIT) + std::string(command));
            fetch_token_key();
          }};
}

}  // namespace

void add_config_commands(CommandTable& table) {
  table.add(prepared_first(sync_command(names::GET_CONFIG,
                                        [](const platform::AppHandle&) -> Answer {
                                          return config_page_json(load_config_or_default());
                                        }),
                           key_fetched_when(TokenKeyNeed::ToOpen, names::GET_CONFIG)));
  table.add(prepared_first(
      sync_command(
          names::SAVE_CONFIG,
          [](const platform::AppHandle& app, const Config& config) { return save_config(app, config); },
          config_arg(args::CFG)),
      key_fetched_when(TokenKeyNeed::ToSeal, names::SAVE_CONFIG)));
  table.add(prepared_first(
      sync_command(
          names::SET_INDICATOR_OPACITY,
          [](const platform::AppHandle&, std::uint8_t percent) { return set_indicator_opacity(percent); },
          u8_arg(args::PERCENT)),
      key_fetched_when(TokenKeyNeed::ToSeal, names::SET_INDICATOR_OPACITY)));
}

}  // namespace vekora::commands
