// Where a page may go: it stays on the embedded origin; links meant for the browser go to the
// default handler.
#pragma once

#include <string_view>

#include "platform/desktop/web_content.hpp"

namespace vekora::bridge {

// True for the schemes the default handler may open: http:, https:, mailto:, tel: (letter
// case of the scheme ignored).
bool is_external_scheme(std::string_view url);

// A left click without Alt or Meta on a link whose target is "_blank", or on any link while
// Ctrl or Shift is held, opens an external-scheme URL with the default handler. (A click the
// page handled itself, default prevented, never becomes a navigation.) Other navigations are
// allowed only within PAGE_ORIGIN and never into a new window.
platform::NavigationDecision decide_navigation(const platform::NavigationRequest& request);

}  // namespace vekora::bridge
