// What arrives from outside nested 100,000 levels deep, as arrays and as objects, at every
// reader: each gives its own parse failure, and the process is still there to see it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "account/response_text.hpp"
#include "bridge/grant.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/dispatcher.hpp"
#include "core/json.hpp"
#include "dictation/stt/stt_wire.hpp"
#include "dictation/typing/polish.hpp"
#include "runtime/runtime.hpp"
#include "services/notices.hpp"
#include "services/updater/manifest.hpp"
#include "support/block_on.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_http_server.hpp"
#include "support/recording_page.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

// Far beyond the 256 levels the expected message names, so every reader meets input it must refuse
// by depth.
constexpr std::size_t DEEP = 100000;

// For 3 it gives [[[]]]: all the opening brackets, then all the closing ones.
std::string arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// For 3 it gives {"a":{"a":{}}}: levels - 1 wrappers around an empty object. levels must be at
// least 1, since levels - 1 would otherwise wrap around.
std::string objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 1; i < levels; ++i) text += R"({"a":)";
  return text + "{}" + std::string(levels - 1, '}');
}

class DeepNesting : public ::testing::Test {
 protected:
  // What the page's message gets back: the bridge's one reply script.
  std::string page_answer(const std::string& message) {
    // Runs the bridge's message handler on the desktop's main thread, then waits for that thread
    // to go idle, so every reply script has been recorded. Any count other than one comes back as
    // "N replies" and fails the comparison.
    auto page = std::make_shared<test::RecordingPage>("main", window);
    bridge::PageBridge bridge({{}, commands::invoke_handler(table), bridge::window_capability(), "0.9.15"});
    desktop->run_on_main([&] { bridge.on_message(desktop, page, message); });
    desktop->wait_main_idle();
    const auto scripts = page->scripts();
    return scripts.size() == 1 ? scripts[0] : std::to_string(scripts.size()) + " replies";
  }

  // desktop is built from runtime and window from desktop, so these members must stay in this
  // order.
  test::TempHome home;
  rt::Runtime runtime{2};
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
  std::shared_ptr<platform::Window> window = desktop->build_window({.label = "main"}).value();
  std::shared_ptr<const commands::CommandTable> table =
      std::make_shared<const commands::CommandTable>(commands::command_table({}));
  test::FakeHttpServer server;
};

TEST_F(DeepNesting, EveryReaderFailsAsItsOwnParseFailure) {
  const std::string too_deep = "JSON nested deeper than 256 levels";
  // Both page readers expect this reply to call 1, marked not ok, with the depth message inside.
  const std::string refused = bridge::reply_script(1, false, json_string("invalid call: " + too_deep));
  struct Reader {
    const char* name;
    std::function<std::string(const std::string& deep)> read;  // what the reader made of it
    std::string expected;
  };
  // Each reader turns the deep text into one string, either its error text or a word naming what
  // it made, so a single comparison covers success and failure.
  const Reader readers[] = {
      {"notices",
       [&](const std::string& deep) {
         server.on("/posts", test::FakeResponse::json(200, deep));
         auto notices = test::block_on(
             runtime, services::get_notices(desktop, {.server_url = [&] { return server.url(); }}));
         // Gives the command's error text; any other outcome, including a list, reads as "a list".
         return notices && !*notices ? notices->error() : std::string("a list");
       },
       "공지 응답 파싱 실패: " + too_deep},
      {"sign-in and terms answers",
       [](const std::string& deep) {
         auto body = account::parse_json_body(deep);
         return body ? std::string("a value") : body.error();
       },
       "error decoding response body: " + too_deep},
      {"polish answer",
       [](const std::string& deep) {
         net::HttpResponse answer;
         answer.status = 500;
         answer.body = deep;
         auto polished = dictation::read_polish_answer(std::move(answer));
         return polished ? *polished : polished.error().full_text();
       },
       std::string(dictation::POLISH_ANSWER_UNREADABLE)},
      {"update manifest",
       [](const std::string& deep) {
         auto release = services::parse_manifest(deep);
         return release ? release->version : release.error().full_text();
       },
       "the update manifest is not valid JSON"},
      {"speech message",
       [](const std::string& deep) {
         const auto read = dictation::read_server_text(R"({"error_code":)" + deep + "}");
         // A too-deep error_code yields no error, tokens or finish, so the message is expected to
         // be passed over, not read.
         return read.error.value_or(read.tokens || read.finished ? "taken" : "passed over");
       },
       "passed over"},
      {"save_config from the page",
       [&](const std::string& deep) {
         return page_answer(R"({"id":1,"command":"save_config","args":{"cfg":)" + deep + "}}");
       },
       refused},
      {"an event from the page",
       [&](const std::string& deep) {
         return page_answer(R"({"id":1,"command":"vekora:event:emit","args":{"event":"x","payload":)" + deep +
                            "}}");
       },
       refused},
  };
  // Each reader gets both shapes, arrays and objects, each compared with the same expected text.
  for (const auto& reader : readers) {
    EXPECT_EQ(reader.read(arrays(DEEP)), reader.expected) << reader.name << ", arrays";
    EXPECT_EQ(reader.read(objects(DEEP)), reader.expected) << reader.name << ", objects";
  }
  // The notices reader must also have published no update, and must have logged the parse failure.
  EXPECT_TRUE(desktop->payloads("notices_update").empty());
  EXPECT_NE(home.app_log().find("] 공지 확인 실패: 공지 응답 파싱 실패: " + too_deep + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vekora
