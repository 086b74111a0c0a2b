/*
 * Tests the bridge between a page and native code. A message from a recording page goes through
 * PageBridge::on_message, which either hands a command to the CommandHandler or runs a granted
 * operation itself, and answers by running a reply script on that page. The fixture builds a fake
 * desktop that runs main-thread work inline, one window labelled "overlay", and a page bound to
 * it. send counts the page's scripts before and after a message, so exactly one new reply must
 * appear, and parse_reply reads that reply back. Later tests cover string-literal escaping, event
 * scripts, asset loading and the app context.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "bridge/app_context.hpp"
#include "bridge/assets.hpp"
#include "bridge/page_bridge.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_desktop.hpp"
#include "support/recording_page.hpp"

namespace vekora::bridge {
namespace {

using ::testing::ElementsAre;

// One reply as the page would see it: the call id it answers, whether it succeeded, and the value
// parsed out of its JSON text.
struct Reply {
  std::uint64_t id;
  bool ok;
  Json value;
};

// Reads a reply script back the way the page does: the third argument is a string literal
// holding JSON text.
Reply parse_reply(const std::string& script) {
  // The third group is a quoted literal that is valid JSON, so it is parsed twice. For
  // `window.__VEKORA__._reply(12,false,"\"x\"");` the id is 12, ok is false, the first parse gives
  // the text "x" with its quotes, and the second gives the JSON string x.
  static const std::regex shape(R"(^window\.__VEKORA__\._reply\((\d+),(true|false),(".*")\);$)");
  std::smatch m;
  if (!std::regex_match(script, m, shape)) {
    // The failure is recorded and a value-initialised Reply is returned (id 0, ok false, value
    // null), so the caller's checks fail as well.
    ADD_FAILURE() << "not a reply: " << script;
    return {};
  }
  const std::string text = Json::parse(m[3].str()).get<std::string>();
  return {std::stoull(m[1].str()), m[2].str() == "true", Json::parse(text)};
}

class PageBridgeTest : public ::testing::Test {
 protected:
  PageBridgeTest() {
    // MainThread::Inline is why send can expect an operation's reply to be recorded by the time
    // on_message returns.
    desktop = test::FakeDesktop::create(runtime, test::FakeDesktop::MainThread::Inline);
    platform::WindowOptions options;
    options.label = "overlay";
    window = desktop->build_window(options).value();
    // The page's label must be a window label in the grant before window operations are allowed;
    // the "about" page further down is refused for that reason.
    page = std::make_shared<test::RecordingPage>("overlay", window);
  }

  PageBridge bridge_with(CommandHandler handler) {
    // Every bridge here has the embedded assets, the window capability and the version "0.9.15",
    // which vekora:app:version answers.
    return PageBridge({EMBEDDED_ASSETS, std::move(handler), window_capability(), "0.9.15"});
  }

  Reply send(PageBridge& bridge, const Json& message,
             const std::shared_ptr<test::RecordingPage>& from = nullptr) {
    // from lets a test speak as another page; when it is null, the fixture's overlay page is used.
    auto& endpoint = from ? from : page;
    const auto before = endpoint->scripts().size();
    bridge.on_message(desktop, endpoint, message.dump());
    const auto scripts = endpoint->scripts();
    // Zero new scripts means the call went unanswered and two or more mean a double answer; both
    // fail the test.
    if (scripts.size() != before + 1) {
      ADD_FAILURE() << "expected one reply to " << message.dump() << ", got " << scripts.size() - before;
      return {};
    }
    return parse_reply(scripts.back());
  }

  // Declared before desktop, so the runtime is constructed first and destroyed last.
  rt::Runtime runtime{2};
  std::shared_ptr<test::FakeDesktop> desktop;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<test::RecordingPage> page;
};

// The handler answers synchronously. The value goes through the reply script and back, so the
// Korean key and value must survive both layers of quoting.
TEST_F(PageBridgeTest, CommandCallsReachTheHandlerAndTheirAnswersTheCaller) {
  std::vector<CommandCall> calls;
  auto bridge = bridge_with([&](CommandCall call) {
    calls.push_back(call);
    call.responder.resolve(R"({"설정":"값"})");
    return true;
  });
  const Reply reply = send(bridge, {{"id", 7}, {"command", "get_config"}, {"args", {{"x", 1}}}});
  EXPECT_EQ(reply.id, 7u);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, Json({{"설정", "값"}}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, "get_config");
  EXPECT_EQ(std::get<Json>(calls[0].payload), Json({{"x", 1}}));
  EXPECT_EQ(calls[0].window_label, "overlay");
  // app is the same desktop handle that was passed to on_message.
  EXPECT_EQ(calls[0].app, desktop);

  send(bridge, {{"id", 8}, {"command", "get_config"}});
  EXPECT_EQ(std::get<Json>(calls[1].payload), Json::object());  // no args: an empty object

  // A bytes member turns the payload into RawBytes instead of Json.
  send(bridge, {{"id", 9}, {"command", "x"}, {"bytes", {0, 255, 7}}});
  EXPECT_EQ(std::get<RawBytes>(calls[2].payload), RawBytes({0, 255, 7}));
}

// A handler that returns false does not know the command. The bridge then answers "Command <name>
// not found", and names match exactly, so case, a trailing space, empty and non-ASCII names are
// all refused.
TEST_F(PageBridgeTest, UnknownCommandsFailWithTheirName) {
  auto bridge = bridge_with([](CommandCall) { return false; });
  for (const char* name : {"Get_config", "get_config ", "", "명령"}) {
    const Reply reply = send(bridge, {{"id", 1}, {"command", name}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "Command " + std::string(name) + " not found");
  }
  // With no handler, every command without the operation prefix is unknown.
  auto no_handler = bridge_with(nullptr);
  EXPECT_EQ(send(no_handler, {{"id", 2}, {"command", "logout"}}).value, "Command logout not found");
}

// The responder is copied out and answered on another thread after on_message has returned. Only
// the first answer, the rejection, reaches the page; the later resolve adds no script.
TEST_F(PageBridgeTest, ACallIsAnsweredOnceFromAnyThread) {
  std::optional<Responder> kept;
  auto bridge = bridge_with([&](CommandCall call) {
    kept = call.responder;
    return true;
  });
  bridge.on_message(desktop, page, R"({"id":3,"command":"get_notices"})");
  EXPECT_TRUE(page->scripts().empty());  // answered later, by a task
  std::thread worker([&] {
    kept->reject("서버 오류");
    kept->resolve("null");
  });
  worker.join();
  ASSERT_EQ(page->scripts().size(), 1u);
  const Reply reply = parse_reply(page->scripts()[0]);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "서버 오류");
}

// The handler has already answered, so its false return must not add a not-found reply: the page
// sees a single reply, ok with value 1.
TEST_F(PageBridgeTest, AHandlerThatAnswersAndThenSaysNotFoundStillAnswersOnce) {
  auto bridge = bridge_with([](CommandCall call) {
    call.responder.resolve("1");
    return false;
  });
  const Reply reply = send(bridge, {{"id", 4}, {"command", "x"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, 1);
}

// Names with the vekora: prefix are run by the bridge itself, so the null handler is never needed.
TEST_F(PageBridgeTest, GrantedFrameworkOperationsWork) {
  auto bridge = bridge_with(nullptr);
  EXPECT_EQ(send(bridge, {{"id", 1}, {"command", "vekora:app:version"}}).value, "0.9.15");
  EXPECT_TRUE(
      send(bridge, {{"id", 2}, {"command", "vekora:event:listen"}, {"args", {{"event", "audio_level"}}}}).ok);
  EXPECT_TRUE(
      send(bridge, {{"id", 3}, {"command", "vekora:event:unlisten"}, {"args", {{"event", "audio_level"}}}})
          .ok);

  const Reply emitted =
      send(bridge, {{"id", 4},
                    {"command", "vekora:event:emit"},
                    {"args", {{"event", "update_state"}, {"payload", {{"state", "다운로드"}, {"a", 1}}}}}});
  EXPECT_TRUE(emitted.ok);
  // The emitted payload is re-serialised compactly with its keys in sorted order, so a comes
  // before state.
  EXPECT_THAT(desktop->events(),
              ElementsAre(test::EmittedEvent{"update_state", R"({"a":1,"state":"다운로드"})"}));

  EXPECT_TRUE(
      send(bridge,
           {{"id", 5}, {"command", "vekora:window:set_size"}, {"args", {{"width", 320}, {"height", 72.5}}}})
          .ok);
  EXPECT_TRUE(send(bridge, {{"id", 6}, {"command", "vekora:window:hide"}}).ok);
  // The fake window records each call in order; the 72.5 height arrives unrounded.
  EXPECT_THAT(desktop->window("overlay")->calls(), ElementsAre("set_size 320 72.5", "hide"));
}

// Errors returned by the window or the desktop become the text of the rejected reply.
TEST_F(PageBridgeTest, FrameworkOperationFailuresReachThePage) {
  auto bridge = bridge_with(nullptr);
  desktop->window("overlay")->fail_with(test::FakeWindow::Op::Hide, Error("hide refused"));
  EXPECT_EQ(send(bridge, {{"id", 1}, {"command", "vekora:window:hide"}}).value, "hide refused");
  desktop->fail_emit(Error("the main loop is not running"));
  EXPECT_EQ(send(bridge, {{"id", 2}, {"command", "vekora:event:emit"}, {"args", {{"event", "e"}}}}).value,
            "the main loop is not running");
  // set_size needs numeric width and height: missing arguments, a zero width and a width given as
  // a string are all refused.
  for (const Json& args :
       {Json::object(), Json({{"width", 0}, {"height", 10}}), Json({{"width", "320"}, {"height", 72}})}) {
    EXPECT_FALSE(send(bridge, {{"id", 3}, {"command", "vekora:window:set_size"}, {"args", args}}).ok) << args;
  }
  // listen needs a non-empty string event; an empty string or a number is refused.
  for (const Json& args : {Json::object(), Json({{"event", ""}}), Json({{"event", 5}})}) {
    EXPECT_FALSE(send(bridge, {{"id", 4}, {"command", "vekora:event:listen"}, {"args", args}}).ok) << args;
  }
}

// Prefixed names outside the grant are refused with "<name> not allowed" and never reach the
// handler, although it would answer anything. A bare prefix, and a granted name with a trailing
// space, are refused too.
TEST_F(PageBridgeTest, OperationsOutsideTheGrantAreRefused) {
  auto bridge = bridge_with([](CommandCall call) {
    call.responder.resolve("null");
    return true;
  });
  for (const char* name :
       {"vekora:updater:check", "vekora:global-shortcut:register", "vekora:single-instance:x",
        "vekora:window:close", "vekora:window:set_position", "vekora:", "vekora:app:version "}) {
    const Reply reply = send(bridge, {{"id", 1}, {"command", name}});
    EXPECT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value, std::string(name) + " not allowed");
  }
  // The grant covers the two program windows only; commands are open to every page.
  auto stranger = std::make_shared<test::RecordingPage>("about", window);
  EXPECT_EQ(send(bridge, {{"id", 2}, {"command", "vekora:window:hide"}}, stranger).value,
            "vekora:window:hide not allowed");
  EXPECT_TRUE(send(bridge, {{"id", 3}, {"command", "get_config"}}, stranger).ok);
  // Neither refused window operation reached the overlay window.
  EXPECT_TRUE(desktop->window("overlay")->calls().empty());
}

// Text that cannot be read, or that has no non-negative integer id, cannot be answered, so it is
// dropped without any script. Messages with an id but a bad command or bad bytes are refused, and
// the handler runs for none of them.
TEST_F(PageBridgeTest, MalformedMessagesAreDroppedOrRefused) {
  int calls = 0;
  auto bridge = bridge_with([&](CommandCall) { return ++calls, true; });
  for (const char* text :
       {"", "not json", "[1,2]", R"({"command":"get_config"})", R"({"id":-1,"command":"x"})",
        R"({"id":"1","command":"x"})", R"({"id":1.5,"command":"x"})", "{\"id\":1,"}) {
    bridge.on_message(desktop, page, text);
  }
  EXPECT_TRUE(page->scripts().empty());
  EXPECT_FALSE(send(bridge, {{"id", 1}, {"command", 5}}).ok);
  EXPECT_FALSE(send(bridge, {{"id", 2}, {"command", "x"}, {"bytes", {1, 256}}}).ok);
  EXPECT_FALSE(send(bridge, {{"id", 3}, {"command", "x"}, {"bytes", "AAEC"}}).ok);
  EXPECT_EQ(calls, 0);
}

TEST(PageScripts, TextsBecomeSafeStringLiterals) {
  EXPECT_EQ(js_string_literal(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(js_string_literal("줄\n바꿈\t"), "\"줄\\n바꿈\\t\"");
  EXPECT_EQ(js_string_literal("a\u2028b\u2029c"), R"("a\u2028b\u2029c")");
  EXPECT_EQ(js_string_literal("</script><!--"), "\"</script><!--\"");
  // reply_script wraps the JSON text as a literal, so the JSON string "실패" has its own quotes
  // escaped inside the outer ones.
  EXPECT_EQ(reply_script(12, false, R"("실패")"), R"(window.__VEKORA__._reply(12,false,"\"실패\"");)");
  PageBridge bridge({EMBEDDED_ASSETS, nullptr, window_capability(), "0.9.15"});
  EXPECT_EQ(bridge.event_script("overlay_notice", R"({"action":"","text":"알림"})"),
            R"(window.__VEKORA__._event("overlay_notice","{\"action\":\"\",\"text\":\"알림\"}");)");
}

// load looks a path up in the embedded assets and returns its bytes and content type; an unknown
// path gives an empty result.
TEST(PageScripts, PageFilesAreServedWithTheirTypeAndOthersAreNotFound) {
  PageBridge bridge({EMBEDDED_ASSETS, nullptr, window_capability(), "0.9.15"});
  auto page = bridge.load("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  EXPECT_NE(std::string(page->bytes.begin(), page->bytes.end()).find("<title>베코라 설정</title>"),
            std::string::npos);
  EXPECT_FALSE(bridge.load("/missing.js"));
}

TEST(AppContext, HoldsTheProgramsIdentityUpdaterGrantIconAndPage) {
  const AppContext context = app_context();
  EXPECT_EQ(context.identity.product_name, "Vekora");
  EXPECT_EQ(context.identity.version, "0.9.15");
  EXPECT_EQ(context.identity.identifier, "com.zendrocal.vekora");
  EXPECT_EQ(context.identity.package_name, "vekora");
  ASSERT_EQ(context.updater.endpoints.size(), 1u);
  EXPECT_TRUE(context.updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(context.updater.pubkey.size(), 152u);
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(context.default_window_icon->width, 128u);
  EXPECT_EQ(context.default_window_icon->height, 128u);
  // Four bytes per pixel: 128 × 128 × 4 = 65536.
  EXPECT_EQ(context.default_window_icon->pixels.size(), 128u * 128u * 4u);
  EXPECT_EQ(context.default_window_icon->pixels[3], 0);  // the corner is transparent
  // Pixel (64, 64) is index 64 × 128 + 64 = 8256, so its bytes start at 8256 × 4 = 33024 and its
  // alpha is at +3.
  const std::size_t centre = (64 * 128 + 64) * 4;
  EXPECT_EQ(context.default_window_icon->pixels[centre + 3], 255);
  EXPECT_EQ(context.capability.windows, std::vector<std::string>({"main", "overlay"}));
  EXPECT_TRUE(allows(context.capability, "main", true, OP_WINDOW_HIDE));
  // Even a window in the grant is refused when the third argument is false.
  EXPECT_FALSE(allows(context.capability, "main", false, OP_WINDOW_HIDE));  // embedded pages only
  // The same data pointer shows that the context refers to the embedded assets themselves.
  EXPECT_EQ(context.assets.data(), EMBEDDED_ASSETS.data());
}

}  // namespace
}  // namespace vekora::bridge
