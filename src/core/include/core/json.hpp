// Compact JSON text of values the program builds as key/value maps.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace vekora {

using Json = nlohmann::json;

// No blanks or line breaks between tokens, object keys in ascending byte order (the
// library keeps objects sorted), non-ASCII text as UTF-8, control characters escaped.
// Invalid UTF-8 inside a string is replaced by U+FFFD rather than failing.
std::string compact_json(const Json& value);

// A JSON string literal for text, with the same escapes.
std::string json_string(std::string_view text);

}  // namespace vekora
