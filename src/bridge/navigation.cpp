/*
 * Decides each webview navigation: a plain left click asking for a new window, on an http, https,
 * mailto or tel address, opens outside the program; a same-window address under the page origin is
 * followed; anything else is refused.
 */
#include "bridge/navigation.hpp"

#include <array>
#include <cctype>
#include <string>

namespace vekora::bridge {

using platform::NavigationDecision;

bool is_external_scheme(std::string_view url) {
  // The scheme is the text before the first colon, compared case-insensitively, so "MAILTO:x"
  // counts; an address with no colon is never external.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 4> allowed{"http", "https", "mailto", "tel"};
  for (auto s : allowed) {
    if (scheme == s) return true;
  }
  return false;
}

namespace {
bool on_page_origin(std::string_view url) {
  // The trailing slash keeps an address that merely continues the origin's text from matching.
  const std::string prefix = std::string(platform::PAGE_ORIGIN) + "/";
  return url.substr(0, prefix.size()) == prefix;
}
}  // namespace

NavigationDecision decide_navigation(const platform::NavigationRequest& r) {
  const bool left_click = r.link_click && r.mouse_button == 1 && !r.alt && !r.meta;
  const bool wants_browser = (r.new_window && r.target == "_blank") || r.ctrl || r.shift;
  if (left_click && wants_browser && is_external_scheme(r.url)) return NavigationDecision::OpenExternally;
  if (!r.new_window && on_page_origin(r.url)) return NavigationDecision::Allow;
  return NavigationDecision::Refuse;
}

}  // namespace vekora::bridge
