/*
 * Turns single JSON values of a page call into typed command arguments without converting between
 * JSON kinds, and builds the failure texts: a wrong kind gives the invalid-type text and an
 * out-of-range integer the invalid-value text, both naming the found value as the configuration
 * reader does. argument_member picks the named member of an object payload, and invalid_args_text
 * wraps any of these texts with the key and the command.
 */
#include "commands/arguments.hpp"

#include <limits>
#include <variant>

#include "config/json_mismatch.hpp"

namespace vekora::commands {

namespace {

// The found value as the configuration reader names it.
std::string found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return found_bool(value.get<bool>());
    case Json::value_t::string:
      return found_string(value.get_ref<const std::string&>());
    case Json::value_t::number_integer:
      return found_integer(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return found_unsigned(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return found_float(value.get<double>());
    case Json::value_t::array:
      return "sequence";
    // Objects and any other remaining kind are named a map.
    default:
      return "map";
  }
}

// An integer in min..max; a fraction or an exponent makes a number no integer.
template <class T>
ValueResult<T> integer_value(const Json& value, std::string_view expected) {
  constexpr auto min = std::numeric_limits<T>::min();
  constexpr auto max = std::numeric_limits<T>::max();
  // Unsigned is checked first because a non-negative integer reads as unsigned; e.g. for u8, 300
  // is above 255 and -1 below 0, both invalid values, while 1.5 is neither integer kind and is an
  // invalid type.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(max)) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= static_cast<std::int64_t>(min) && n <= static_cast<std::int64_t>(max)) return static_cast<T>(n);
  } else {
    return fail(invalid_type_text(found(value), expected));
  }
  return fail(invalid_value_text(found(value), expected));
}

}  // namespace

ValueResult<std::string> text_value(const Json& value) {
  if (!value.is_string()) return fail(invalid_type_text(found(value), "a string"));
  return value.get<std::string>();
}

ValueResult<bool> bool_value(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type_text(found(value), "a boolean"));
  return value.get<bool>();
}

ValueResult<std::uint8_t> u8_value(const Json& value) { return integer_value<std::uint8_t>(value, "u8"); }

ValueResult<std::int32_t> i32_value(const Json& value) { return integer_value<std::int32_t>(value, "i32"); }

ValueResult<Config> config_value(const Json& value) {
  // The file's reader works on text; the value's own compact text reads back as the same value.
  auto config = parse_config(compact_json(value));
  if (!config) return fail(std::move(config.error().description));
  return std::move(*config);
}

Result<const Json*, std::string> argument_member(const bridge::CommandCall& call, std::string_view key) {
  if (std::holds_alternative<bridge::RawBytes>(call.payload)) {
    return fail("command " + call.command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const Json& payload = std::get<Json>(call.payload);
  // A payload that isn't an object, such as an array or null, gets the same missing-key text as an
  // absent key.
  if (payload.is_object()) {
    if (auto it = payload.find(key); it != payload.end()) return &*it;
  }
  return fail("command " + call.command + " missing required key " + std::string(key));
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(inner);
}

}  // namespace vekora::commands
