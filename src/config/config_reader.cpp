// parse_config: the record's fields over the JSON reader.
#include <array>
#include <bitset>

#include "config/config.hpp"
#include "config/json_reader.hpp"

namespace vekora {

namespace {

using Next = JsonSeq::Next;

// A key's index is both the field number read_config_field switches on and its position when the
// record comes as an array, so reordering this list changes both.
constexpr std::array<std::string_view, 12> CONFIG_KEYS = {
    "server_url", "auth_token", "terms",           "hotkey", "language_hints", "language_hints_strict",
    "language",   "purpose",    "context_general", "llm",    "show_indicator", "indicator_opacity"};
// Field 0 is enabled and field 1 is system_prompt, matching read_llm.
constexpr std::array<std::string_view, 2> LLM_KEYS = {"enabled", "system_prompt"};
constexpr std::array<std::string_view, 2> GENERAL_ITEM_KEYS = {"key", "value"};

// A struct read by key from an object or in field order from an array. read_field(i) reads
// the value of field i. Fields that are absent keep what they held, unless every field is
// required.
template <std::size_t N, class ReadField>
bool read_record(JsonReader& r, std::string_view name, const std::array<std::string_view, N>& keys,
                 bool required, ReadField&& read_field) {
  // For an object, each key is matched to its field index, an unknown key has its value skipped,
  // and a key seen twice fails. A required record also fails on the first unseen field in key
  // order.
  const auto on_map = [&](JsonMap& map) {
    std::bitset<N> seen;
    std::string key;
    for (;;) {
      const Next next = map.next_key(key);
      if (next == Next::Fault) return false;
      if (next == Next::End) break;
      std::size_t field = 0;
      while (field < N && keys[field] != key) ++field;
      if (field == N) {
        if (!map.colon() || !r.skip_value()) return false;
        continue;
      }
      if (seen[field]) return r.record_error("duplicate field `" + key + "`");
      seen[field] = true;
      if (!map.colon() || !read_field(field)) return false;
    }
    for (std::size_t field = 0; required && field < N; ++field) {
      if (!seen[field]) return r.record_error("missing field `" + std::string(keys[field]) + "`");
    }
    return true;
  };
  // For an array, elements fill fields in order. A short array is accepted unless the record is
  // required; a one-element GeneralItem gives "invalid length 1, expected struct GeneralItem with
  // 2 elements".
  const auto on_seq = [&](JsonSeq& seq) {
    for (std::size_t field = 0; field < N; ++field) {
      const Next next = seq.next();
      if (next == Next::Fault) return false;
      if (next == Next::End) {
        if (!required) return true;
        return r.record_error("invalid length " + std::to_string(field) + ", expected " + std::string(name) +
                              " with " + std::to_string(N) + " elements");
      }
      if (!read_field(field)) return false;
    }
    return true;
  };
  return r.read_struct(name, on_map, on_seq);
}

// A JSON array, each element read by read_element.
template <class ReadElement>
bool read_list(JsonReader& r, ReadElement&& read_element) {
  return r.read_seq("a sequence", [&](JsonSeq& seq) {
    for (;;) {
      const Next next = seq.next();
      // End stops with success, and a fault stops with failure.
      if (next != Next::Item) return next == Next::End;
      if (!read_element()) return false;
    }
  });
}

bool read_string_list(JsonReader& r, std::vector<std::string>& out) {
  // Clearing first makes a given list replace the defaults, such as the ko and en hints, rather
  // than add to them.
  out.clear();
  return read_list(r, [&] { return r.read_string(out.emplace_back()); });
}

bool read_general_items(JsonReader& r, std::vector<GeneralItem>& out) {
  out.clear();
  return read_list(r, [&] {
    GeneralItem& item = out.emplace_back();
    // Both key and value are required. In array form, field 0 is key and field 1 is value.
    return read_record(r, "struct GeneralItem", GENERAL_ITEM_KEYS, true, [&](std::size_t field) {
      return r.read_string(field == 0 ? item.key : item.value);
    });
  });
}

bool read_llm(JsonReader& r, std::optional<LlmConfig>& out) {
  // Null sets the LLM settings to none. Anything else is read over fresh defaults, so an absent
  // field gets the default rather than an earlier value, and out changes only when the read
  // succeeds.
  bool is_null = false;
  if (!r.read_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  LlmConfig llm = missing_key_llm_config();
  const bool ok = read_record(r, "struct LlmConfig", LLM_KEYS, false, [&](std::size_t field) {
    return field == 0 ? r.read_bool(llm.enabled) : r.read_string(llm.system_prompt);
  });
  if (ok) out = std::move(llm);
  return ok;
}

bool read_config_field(JsonReader& r, std::size_t field, Config& c) {
  switch (field) {
    case 0: return r.read_string(c.server_url);
    case 1: return r.read_string(c.auth_token);
    case 2: return read_string_list(r, c.terms);
    case 3: return r.read_string(c.hotkey);
    case 4: return read_string_list(r, c.language_hints);
    case 5: return r.read_bool(c.language_hints_strict);
    case 6: return r.read_string(c.language);
    case 7: return r.read_string(c.purpose);
    case 8: return read_general_items(r, c.context_general);
    case 9: return read_llm(r, c.llm);
    case 10: return r.read_bool(c.show_indicator);
    // The default branch is field 11, indicator_opacity, the only index read_record passes beyond
    // 10.
    default: return r.read_u8(c.indicator_opacity);
  }
}

}  // namespace

Result<Config, ConfigParseError> parse_config(std::string_view text) {
  JsonReader r(text);
  // Starting from missing_key_config means that keys absent from the text keep those defaults.
  Config config = missing_key_config();
  const bool ok = read_record(r, "struct Config", CONFIG_KEYS, false,
                              [&](std::size_t field) { return read_config_field(r, field, config); });
  // Text left after the record also fails the parse. The error carries the fault and line and
  // column that the reader recorded.
  if (!ok || !r.end()) {
    const JsonFault fault = r.fault();
    return fail(ConfigParseError{fault.description, fault.position.line, fault.position.column});
  }
  return config;
}

}  // namespace vekora
