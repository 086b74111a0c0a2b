// Reading a command's named arguments from the page's payload. Each reader takes one JSON
// value as it is (no conversion between JSON kinds) and, when the value doesn't fit, describes
// the mismatch in the words the configuration file's reader uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "config/config.hpp"
#include "core/result.hpp"

namespace vekora::commands {

// A value that doesn't fit fails with its description ("invalid type: …, expected …").
template <class T>
using ValueResult = Result<T, std::string>;

ValueResult<std::string> text_value(const Json& value);
ValueResult<bool> bool_value(const Json& value);
// An integer written without fraction or exponent, 0..255.
ValueResult<std::uint8_t> u8_value(const Json& value);
// An integer written without fraction or exponent, -2147483648..2147483647.
ValueResult<std::int32_t> i32_value(const Json& value);
// The configuration record by the rules of config.json's reader: an object of the twelve keys
// (each optional) or an array of the values in key order.
ValueResult<Config> config_value(const Json& value);

// One named argument: its key and the reader of its value.
template <class T>
struct Arg {
  std::string_view key;
  ValueResult<T> (*read)(const Json&);
};

inline Arg<std::string> text_arg(std::string_view key) { return {key, text_value}; }
inline Arg<bool> bool_arg(std::string_view key) { return {key, bool_value}; }
inline Arg<std::uint8_t> u8_arg(std::string_view key) { return {key, u8_value}; }
inline Arg<std::int32_t> i32_arg(std::string_view key) { return {key, i32_value}; }
inline Arg<Config> config_arg(std::string_view key) { return {key, config_value}; }

// The member named key of the payload, or the inner text of why there is none: the missing-key
// text, or the bytes-payload text.
Result<const Json*, std::string> argument_member(const bridge::CommandCall& call, std::string_view key);

// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view inner);

// Reads argument arg of the call; a failure is the whole answer text.
template <class T>
Result<T, std::string> read_argument(const bridge::CommandCall& call, const Arg<T>& arg) {
  auto member = argument_member(call, arg.key);
  if (!member) return fail(invalid_args_text(call.command, arg.key, member.error()));
  auto value = arg.read(**member);
  if (!value) return fail(invalid_args_text(call.command, arg.key, value.error()));
  return std::move(*value);
}

}  // namespace vekora::commands
