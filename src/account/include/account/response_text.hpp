// Reading an answer's body as text or as JSON, as the HTTP client's callers need it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vekora::account {

// The charset parameter of a Content-Type value, when it names one.
std::optional<std::string> content_type_charset(std::string_view content_type);

// body decoded with the named charset (UTF-8 when none is named or the name is unknown),
// every undecodable sequence replaced by U+FFFD.
std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type);

// The body as any JSON value nested no deeper than MAX_JSON_DEPTH; the error is the decoder's
// text.
Result<Json, std::string> parse_json_body(std::string_view body);

}  // namespace vekora::account
