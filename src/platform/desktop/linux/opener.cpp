// Opening addresses through GIO, which finds the user's default application for the scheme
// and starts it without a shell.
#include <gio/gio.h>

#include <string>

#include "platform/desktop/opener.hpp"

namespace vekora::platform {

Status open_with_default_handler(std::string_view url) {
  const std::string address(url);
  if (address.empty()) return fail(Error("there is no address to open"));
  if (address.find('\0') != std::string::npos) return fail(Error("the address holds a NUL character"));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    // Without the address: the caller knows it, and an address may carry what no text may
    // show (the sign-in's state and code challenge).
    Error failure("cannot open the address", Error(error->message));
    g_error_free(error);
    return fail(std::move(failure));
  }
  return {};
}

}  // namespace vekora::platform
