// The pure rules of the Google sign-in: the values made per sign-in, the authorization address,
// reading the browser's callback, and the page the browser is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekora::account {

// Every byte of text's UTF-8 form other than A-Z, a-z, 0-9, "-", ".", "_", "~" as "%XX"
// (upper-case hexadecimal).
std::string percent_encode(std::string_view text);

// application/x-www-form-urlencoded: name=value pairs joined by "&", a space as "+", every
// byte other than A-Z, a-z, 0-9, "*", "-", ".", "_" as "%XX".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Base64url (RFC 4648, section 5) without padding.
std::string base64url_no_padding(std::string_view bytes);

// The values one sign-in makes before anything is sent. They live for that flow only.
struct PkceValues {
  std::string state;           // 32 random bytes, base64url
  std::string code_verifier;   // 32 further random bytes, base64url
  std::string code_challenge;  // SHA-256 of the verifier's 43 characters, base64url ("S256")
};
PkceValues make_pkce_values();
std::string s256_challenge(std::string_view code_verifier);

// "http://127.0.0.1:{port}/callback"
std::string redirect_uri(std::uint16_t port);

std::string authorization_url(std::string_view authorize_endpoint, std::string_view client_id,
                              std::string_view redirect, const PkceValues& values);

// The second piece of the request split at Unicode white space ("" with fewer than two):
// the request target of an ordinary request line. Invalid UTF-8 is read as U+FFFD.
std::string request_target(std::string_view request);

// The value of the first "name=" piece of the target's query; a piece without "=" ends the
// lookup with nothing. Only "%20", "%2F" and "%3A" are decoded.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

// The hotkey as <kbd> keys joined by " + " for the success page.
std::string hotkey_to_kbd_html(std::string_view hotkey);

// The page shown in the browser after the callback, with "{HOTKEY}" in it once.
extern const std::string_view LOGIN_SUCCESS_PAGE;
// The whole HTTP answer to the browser: head and page, the hotkey filled in.
std::string success_response(std::string_view hotkey);

}  // namespace vekora::account
