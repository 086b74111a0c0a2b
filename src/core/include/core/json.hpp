// JSON text: reading what arrives from outside with a bound on its nesting, and writing the
// values the program builds as key/value maps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vekora {

using Json = nlohmann::json;

// Arrays and objects nest at most this deep in anything the program reads from outside (the
// server's answers, the speech server's messages, the page's messages). Writing a value back,
// copying and comparing it recurse once per level, so deeper input fails while it is parsed,
// before any of it is held.
inline constexpr std::size_t MAX_JSON_DEPTH = 256;

// text as one JSON value with nothing but white space around it, or why it is not one: the
// library's description of a syntax error (invalid UTF-8 included) or of a number too large
// to hold, or "JSON nested deeper than 256 levels". For the nesting fault, read_before_fault
// (when given) receives what was read up to the level that was too deep, for a reader that
// still answers a sender named at the start of the text.
Result<Json, std::string> parse_json(std::string_view text, Json* read_before_fault = nullptr);

// No blanks or line breaks between tokens, object keys in ascending byte order (the
// library keeps objects sorted), non-ASCII text as UTF-8, control characters escaped.
// Invalid UTF-8 inside a string is replaced by U+FFFD rather than failing.
std::string compact_json(const Json& value);

// A JSON string literal for text, with the same escapes.
std::string json_string(std::string_view text);

}  // namespace vekora
