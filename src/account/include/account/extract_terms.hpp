// Vocabulary terms from a PDF: its text's beginning sent to the maker's server, the terms of
// the answer given back. Nothing is logged or stored.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::account {

// Reading a long document's terms takes the server a while, but not for ever.
inline constexpr auto TERMS_HTTP_TIMEOUT = std::chrono::minutes(5);

struct TermsDeps {
  net::TlsTrust trust;
};

rt::Task<Result<std::vector<std::string>, std::string>> extract_terms_from_pdf(rt::Runtime& runtime,
                                                                               std::string base64_data,
                                                                               TermsDeps deps = {});

}  // namespace vekora::account
