// The words in which a JSON value that is not what a reader wanted is described. The
// configuration file's reader and the page's command arguments share them, so the user meets
// one wording for one fault wherever it is found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vekora {

// How a found value is named: "string \"…\"" (quoted with \0 \t \r \n \\ \" and \u{..}
// escapes), "integer `N`", "floating point `F`" (plain digits, ".0" after whole numbers),
// "boolean `true`", "null", "sequence", "map".
std::string found_string(std::string_view text);
std::string found_integer(std::int64_t value);
std::string found_unsigned(std::uint64_t value);
std::string found_float(double value);
std::string found_bool(bool value);

// "invalid type: {found}, expected {expected}": a value of the wrong kind.
std::string invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}": the right kind, out of range.
std::string invalid_value_text(std::string_view found, std::string_view expected);

}  // namespace vekora
