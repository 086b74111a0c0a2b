// The lookup by name, the argument readers and the answer forms, through the dispatcher.
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/command_table.hpp"
#include "protocol/commands.hpp"

namespace vekora::test {
namespace {

using commands::Answer;

// dispatch_command returns false for any name not in this table and leaves the responder
// unanswered. Operation names such as vekora:app:version are not in it either.
TEST_F(CommandTest, OnlyExactNamesOfThisTableAreHandled) {
  // Names not in the table are left to the bridge ("Command … not found"), unanswered.
  for (const char* name :
       {"Get_config", "get_config ", "", "get_confi", "overlay_ensure_visiblee", "vekora:app:version"}) {
    RecordingResponder rec;
    EXPECT_FALSE(commands::dispatch_command(table, json_call(name, "{}", desktop, rec))) << name;
    EXPECT_EQ(rec.count(), 0) << name;
  }
}

// Each command name the pages use, taken from the protocol header, must be found in the table.
TEST_F(CommandTest, EveryCommandOfThePagesIsInTheTable) {
  namespace names = protocol::commands;
  for (std::string_view name :
       {names::LOGOUT, names::GET_CONFIG, names::SAVE_CONFIG, names::GET_NOTICES, names::GOOGLE_LOGIN,
        names::OPEN_EXTERNAL, names::OPEN_SETTINGS, names::UPDATE_INSTALL, names::UPDATE_RESTART,
        names::CHECK_CONNECTION, names::GET_UPDATE_STATE, names::GET_OVERLAY_STATE, names::OVERLAY_DRAG_START,
        names::GET_OVERLAY_NOTICE, names::OVERLAY_SET_VISIBLE, names::OVERLAY_GET_POSITION,
        names::OVERLAY_SET_POSITION, names::SET_INDICATOR_OPACITY, names::EXTRACT_TERMS_FROM_PDF,
        names::OVERLAY_ENSURE_VISIBLE}) {
    EXPECT_NE(table.find(name), nullptr) << name;
  }
}

// Argument errors answer "invalid args `<key>` for command `<name>`: <reason>". A non-object
// payload or a key in another case counts as missing. Integers are range-checked: u8 is 0 to 255
// and i32 is −2147483648 to 2147483647. Floats are refused even when whole, and 1e1 is reported as
// 10.0.
TEST_F(CommandTest, ArgumentsAreCheckedBeforeTheBody) {
  struct Case {
    const char* command;
    const char* payload;
    RecordedAnswer answer;
  };
  const Case cases[] = {
      {"overlay_set_visible", "{}",
       failed("invalid args `visible` for command `overlay_set_visible`: command overlay_set_visible missing "
              "required key visible")},
      {"overlay_set_visible", "[true]",
       failed("invalid args `visible` for command `overlay_set_visible`: command overlay_set_visible missing "
              "required key visible")},
      {"overlay_set_visible", R"({"visible":1})",
       failed(
           "invalid args `visible` for command `overlay_set_visible`: invalid type: integer `1`, expected a "
           "boolean")},
      {"overlay_set_visible", R"({"Visible":true})",
       failed("invalid args `visible` for command `overlay_set_visible`: command overlay_set_visible missing "
              "required key visible")},
      {"set_indicator_opacity", R"({"percent":300})",
       failed("invalid args `percent` for command `set_indicator_opacity`: invalid value: integer `300`, "
              "expected "
              "u8")},
      {"set_indicator_opacity", R"({"percent":-1})",
       failed("invalid args `percent` for command `set_indicator_opacity`: invalid value: integer `-1`, "
              "expected "
              "u8")},
      {"set_indicator_opacity", R"({"percent":50.5})",
       failed(
           "invalid args `percent` for command `set_indicator_opacity`: invalid type: floating point `50.5`, "
           "expected u8")},
      {"set_indicator_opacity", R"({"percent":1e1})",
       failed(
           "invalid args `percent` for command `set_indicator_opacity`: invalid type: floating point `10.0`, "
           "expected u8")},
      {"set_indicator_opacity", R"({"percent":"5"})",
       failed(
           "invalid args `percent` for command `set_indicator_opacity`: invalid type: string \"5\", expected "
           "u8")},
      {"overlay_set_position", R"({"x":10})",
       failed("invalid args `y` for command `overlay_set_position`: command overlay_set_position missing "
              "required "
              "key y")},
      // x is read first: its fault is the answer, y is never looked at.
      {"overlay_set_position", R"({"x":"10"})",
       failed(
           "invalid args `x` for command `overlay_set_position`: invalid type: string \"10\", expected i32")},
      {"overlay_set_position", R"({"x":2147483648,"y":0})",
       failed("invalid args `x` for command `overlay_set_position`: invalid value: integer `2147483648`, "
              "expected "
              "i32")},
      {"overlay_set_position", R"({"x":0,"y":-2147483649})",
       failed("invalid args `y` for command `overlay_set_position`: invalid value: integer `-2147483649`, "
              "expected "
              "i32")},
      {"overlay_set_position", R"({"x":-2147483648,"y":2147483647})", ok("null")},
      {"open_external", R"({"url":null})",
       failed("invalid args `url` for command `open_external`: invalid type: null, expected a string")},
      {"save_config", R"({"cfg":"x"})",
       failed("invalid args `cfg` for command `save_config`: invalid type: string \"x\", expected struct "
              "Config")},
      {"save_config", R"({"cfg":{"hotkey":5}})",
       failed("invalid args `cfg` for command `save_config`: invalid type: integer `5`, expected a string")},
      {"save_config", R"({"cfg":{"indicator_opacity":256}})",
       failed("invalid args `cfg` for command `save_config`: invalid value: integer `256`, expected u8")},
      {"save_config", R"({"cfg":{"terms":{}}})",
       failed("invalid args `cfg` for command `save_config`: invalid type: map, expected a sequence")},
      // Members no argument names are ignored.
      {"get_overlay_state", R"({"cfg":{},"x":1})", ok("null")},
      {"set_indicator_opacity", R"({"percent":255,"extra":"x"})", ok("100")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command << " " << c.payload;
  // No case reached hotkey registration: the save_config cases all fail while reading cfg.
  EXPECT_TRUE(desktop->fake_shortcuts().attempts().empty());
}

// A bytes payload fails only commands that read a named argument; get_overlay_notice reads none
// and answers null.
TEST_F(CommandTest, RawBytesFailOnlyCommandsThatReadArguments) {
  RecordingResponder with_args, without;
  EXPECT_TRUE(commands::dispatch_command(table, bytes_call("overlay_set_visible", desktop, with_args)));
  EXPECT_EQ(with_args.answer(),
            failed("invalid args `visible` for command `overlay_set_visible`: command "
                   "overlay_set_visible expected a value for key visible but the IPC call "
                   "used a bytes payload"));
  EXPECT_TRUE(commands::dispatch_command(table, bytes_call("get_overlay_notice", desktop, without)));
  EXPECT_EQ(without.answer(), ok("null"));
}

// In an async command, arguments are read inside its task: dispatch returns true at once and the
// answer comes later through the responder. A bad argument answers the error without running the
// body.
TEST(CommandTableTest, AnAsyncCommandReadsItsArgumentsInItsTask) {
  rt::Runtime runtime{2};
  auto desktop = FakeDesktop::create(runtime);
  std::atomic<bool> body_ran{false};
  commands::CommandTable table;
  table.add(commands::async_command(
      "probe_command",
      [&](platform::AppHandle, std::string text) -> rt::Task<Answer> {
        body_ran = true;
        // The answer is compact JSON text, so "한글" comes back as the JSON string "한글!".
        co_return compact_json(Json(text + "!"));
      },
      commands::text_arg("text")));

  RecordingResponder bad, good;
  EXPECT_TRUE(commands::dispatch_command(table, json_call("probe_command", R"({"text":7})", desktop, bad)));
  EXPECT_EQ(bad.wait(), failed("invalid args `text` for command `probe_command`: invalid type: integer `7`, "
                               "expected a string"));
  EXPECT_FALSE(body_ran);
  EXPECT_TRUE(
      commands::dispatch_command(table, json_call("probe_command", R"({"text":"한글"})", desktop, good)));
  EXPECT_EQ(good.wait(), ok("\"한글!\""));
}

}  // namespace
}  // namespace vekora::test
