// The pure pieces of turning a PDF into vocabulary terms: reading the caller's base64, the
// document's text, the beginning sent to the server and the terms in its answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vekora::account {

inline constexpr std::size_t TERMS_DOCUMENT_MAX_CHARS = 12'000;

// Standard base64 with canonical "=" padding and nothing else: no white space, no URL-safe
// characters, no set bits after the last byte. The error names what is wrong.
Result<std::string, std::string> decode_base64_strict(std::string_view text);

// The text of every page in order, a line break between pages. Fails for bytes that are not a
// readable PDF, for a damaged one and for one locked by a password.
Result<std::string, std::string> pdf_text(std::string_view bytes);

// The first max_chars Unicode scalar values of text (all of it when shorter).
std::string_view first_scalar_values(std::string_view text, std::size_t max_chars);

// {"terms": [...]} gives its string elements in order; any other shape gives none.
std::vector<std::string> terms_from_answer(const Json& answer);

}  // namespace vekora::account
