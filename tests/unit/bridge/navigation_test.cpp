/*
 * Checks which navigation requests from the embedded web view load in place, go to the system's
 * default handler, or are refused, and which URL schemes count as external.
 */
#include <gtest/gtest.h>

#include "bridge/navigation.hpp"

namespace vekora::bridge {
namespace {

using platform::NavigationDecision;
using platform::NavigationRequest;

// A plain left-button (button 1) click on a link that opens in the same view.
NavigationRequest click(std::string url) {
  NavigationRequest r;
  r.url = std::move(url);
  r.link_click = true;
  r.mouse_button = 1;
  return r;
}

// A left click on a link with target "_blank", which asks for a new window.
NavigationRequest blank(std::string url) {
  auto r = click(std::move(url));
  r.new_window = true;
  r.target = "_blank";
  return r;
}

// Left clicks on "_blank" links with http, https, mailto or tel in any case go out, and so do
// Ctrl- or Shift-clicks on links even without "_blank".
TEST(Navigation, LinksMeantForTheBrowserOpenWithTheDefaultHandler) {
  auto ctrl = click("https://vekora.zendrocal.com/help");
  ctrl.ctrl = true;
  auto shift = click("mailto:support@zendrocal.com");
  shift.shift = true;
  for (const auto& r : {blank("https://vekora.zendrocal.com/"), blank("http://example.com/a?b#c"),
                        blank("mailto:support@zendrocal.com"), blank("tel:+82-2-000-0000"),
                        blank("HTTPS://EXAMPLE.COM"), ctrl, shift}) {
    EXPECT_EQ(decide_navigation(r), NavigationDecision::OpenExternally) << r.url;
  }
}

// Alt or Meta, the middle button, window.open() from script, a named target and a same-window
// click to another site are all refused, as are other schemes even on a "_blank" left click.
TEST(Navigation, OtherClicksAndSchemesDoNotReachTheDefaultHandler) {
  auto alt = blank("https://example.com");
  alt.alt = true;
  auto meta = blank("https://example.com");
  meta.meta = true;
  auto middle = blank("https://example.com");
  middle.mouse_button = 2;
  auto scripted = blank("https://example.com");
  scripted.link_click = false;
  scripted.mouse_button = 0;  // window.open()
  auto named_target = blank("https://example.com");
  named_target.target = "help";
  auto plain = click("https://example.com");  // would navigate the page away
  for (const auto& r : {alt, meta, middle, scripted, named_target, plain, blank("file:///etc/passwd"),
                        blank("javascript:alert(1)"), blank("ftp://example.com"),
                        blank("vekora://localhost/x.html"), blank("data:text/html,hi")}) {
    EXPECT_EQ(decide_navigation(r), NavigationDecision::Refuse) << r.url;
  }
}

TEST(Navigation, PagesStayOnTheEmbeddedOrigin) {
  NavigationRequest load;
  load.url = "vekora://localhost/index.html?overlay=1";
  EXPECT_EQ(decide_navigation(load), NavigationDecision::Allow);
  EXPECT_EQ(decide_navigation(click("vekora://localhost/index.html#top")), NavigationDecision::Allow);
  for (const char* url : {"https://example.com/", "vekora://elsewhere/index.html", "vekora://localhost.evil/",
                          "about:blank", "file:///index.html", ""}) {
    NavigationRequest r;
    r.url = url;
    EXPECT_EQ(decide_navigation(r), NavigationDecision::Refuse) << url;
  }
}

// The scheme is matched in any case and must be followed by ":"; "https" alone, "//a" and
// lookalikes such as "httpx" do not count.
TEST(Navigation, ExternalSchemes) {
  for (const char* url : {"http://a", "https://a", "HTTP://A", "mailto:x@y", "tel:1", "Tel:1"}) {
    EXPECT_TRUE(is_external_scheme(url)) << url;
  }
  for (const char* url :
       {"", "https", "httpx://a", "file:///", "javascript:x", "//a", "vekora://localhost/"}) {
    EXPECT_FALSE(is_external_scheme(url)) << url;
  }
}

}  // namespace
}  // namespace vekora::bridge
