// HTTP status codes as the program writes them into texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vekora {

// The standard reason phrase of a status code, if it has one.
std::optional<std::string_view> http_reason_phrase(unsigned status);

// "404 Not Found"; "599 <unknown status code>" for a code without a reason phrase.
std::string http_status_text(unsigned status);

}  // namespace vekora
