// The application that has the focus, read from the test desktop's X server.
#include <gtest/gtest.h>

#include "platform/desktop/foreground_app.hpp"
#include "support/text_sink_client.hpp"

namespace vekora::platform {
namespace {

TEST(ForegroundApp, TheFocusedWindowsApplicationWithAStableIdAndItsIcon) {
  test::TextSink sink(TEXT_SINK_PATH);
  const auto app = query_foreground_app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name, "Typing_text_sink");  // the window's class, as GTK sets it from the program
  EXPECT_EQ(app->id, "typing_text_sink.Typing_text_sink");
  ASSERT_TRUE(app->icon);
  EXPECT_EQ(app->icon->rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u) << *app->icon;
  const auto again = query_foreground_app();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, app->id);
}

}  // namespace
}  // namespace vekora::platform
