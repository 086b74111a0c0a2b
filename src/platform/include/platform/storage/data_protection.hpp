// Per-user data protection: sealing a secret (the session token) so that it can be stored in
// a file and opened again only by the same user account on the same computer.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

// The sealed form of plain: binary bytes, different on every call.
Result<std::string> protect(std::string_view plain);

// The plain bytes back from protect's output. Fails for bytes sealed for another user or on
// another computer, and for damaged ones.
Result<std::string> unprotect(std::string_view sealed);

}  // namespace vekora::platform
