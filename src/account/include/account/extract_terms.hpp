// Vocabulary terms from a PDF: its text's beginning sent to the maker's server, the terms of
// the answer given back. Nothing is logged or stored.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"

namespace vekora::account {

struct TermsDeps {
  net::TlsTrust trust;  // the request itself has no time limit of the program's own
};

rt::Task<Result<std::vector<std::string>, std::string>> extract_terms_from_pdf(rt::Runtime& runtime,
                                                                               std::string base64_data,
                                                                               TermsDeps deps = {});

}  // namespace vekora::account
