// Opening addresses with the desktop's default handler.
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

// Opens url with the user's default application for its scheme (the browser for web
// addresses, the mail program for mailto:). Does not wait for the application. A failure's
// text never holds the address.
Status open_with_default_handler(std::string_view url);

}  // namespace vekora::platform
