// The opener against the desktop's real handler lookup.
#include <gtest/gtest.h>

#include "platform/desktop/opener.hpp"

namespace vekora::platform {
namespace {

TEST(Opener, ReportsAddressesThatNoApplicationTakes) {
  auto opened = open_with_default_handler("vekora-no-such-scheme:anything");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "cannot open the address");
  // With the system's own reason, and never the address (it may carry secrets).
  ASSERT_EQ(opened.error().causes().size(), 1u);
  EXPECT_FALSE(opened.error().causes()[0].empty());
  EXPECT_EQ(opened.error().full_text().find("anything"), std::string::npos) << opened.error().full_text();
}

TEST(Opener, RefusesAnEmptyOrTruncatedAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "there is no address to open"},
      {std::string_view("https://example.com/\0; rm -rf ~", 31), "the address holds a NUL character"},
  };
  for (const auto& [url, message] : cases) {
    auto opened = open_with_default_handler(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().message(), message);
  }
}

}  // namespace
}  // namespace vekora::platform
