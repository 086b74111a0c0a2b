// Reading and saving the configuration, the hotkey's re-registration and the overlay's opacity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "config/config_store.hpp"
#include "dictation/session/hotkey_registration.hpp"
#include "dictation/session/overlay.hpp"
#include "settings/settings.hpp"

namespace vekora::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The hotkey each test starts with. It is registered and recorded in SetUp, so save_config has a
// previous hotkey to compare against and to restore.
constexpr std::string_view OLD_HOTKEY = "CmdOrCtrl+Shift+Space";

class ConfigCommandTest : public CommandTest {
 protected:
  // Registers the old hotkey, then writes a stored config with a token and one term. file_before
  // keeps the file's bytes so that failing saves can be shown to leave it untouched.
  void SetUp() override {
    set_registered_hotkey(std::string(OLD_HOTKEY));
    ASSERT_TRUE(register_hotkey(desktop, OLD_HOTKEY));
    Config stored = default_config();
    stored.auth_token = "stored-token";
    stored.terms = {"베코라"};
    ASSERT_TRUE(write_config(stored));
    file_before = read_file(current_config_path());
  }

  std::string file_now() const { return read_file(current_config_path()); }

  std::string file_before;
};

// The payload's cfg is ignored: get_config answers the stored file compactly, with keys in the
// record's field order rather than sorted.
TEST_F(ConfigCommandTest, GetConfigAnswersTheStoredRecordCompactInFileOrder) {
  EXPECT_EQ(
      call("get_config", R"({"cfg":{"hotkey":"ignored"}})"),
      ok(R"({"server_url":")" + std::string(settings::DEFAULT_SERVER_URL) +
         R"(","auth_token":"stored-token","terms":["베코라"],"hotkey":"CmdOrCtrl+Shift+Space",)"
         R"("language_hints":["ko","en"],"language_hints_strict":false,"language":"ko","purpose":"general",)"
         R"("context_general":[],"llm":null,"show_indicator":true,"indicator_opacity":30})"));
}

// With no file, the defaults are answered: the default server, an empty token and opacity 30.
TEST_F(ConfigCommandTest, GetConfigWithoutAFileAnswersTheDefaults) {
  std::filesystem::remove(current_config_path());
  auto answer = call("get_config");
  ASSERT_TRUE(answer && answer->ok);
  const Json record = Json::parse(answer->json);
  EXPECT_EQ(record["server_url"], settings::DEFAULT_SERVER_URL);
  EXPECT_EQ(record["auth_token"], "");
  EXPECT_EQ(record["indicator_opacity"], 30);
}

// The hotkey is unchanged, so no shortcut attempt is made. The page's token is dropped in favour
// of the stored one, llm's missing prompt is filled with the default, and settings_changed carries
// only the two indicator fields.
TEST_F(ConfigCommandTest, SaveWithTheSameHotkeyLeavesTheShortcutsAloneAndKeepsTheStoredToken) {
  const auto attempts = desktop->fake_shortcuts().attempts().size();
  EXPECT_EQ(call("save_config",
                 R"({"cfg":{"auth_token":"from-page","indicator_opacity":200,"show_indicator":false,)"
                 R"("context_general":[{"key":"k","value":"값"}],"llm":{"enabled":true}}})"),
            ok("null"));
  EXPECT_EQ(desktop->fake_shortcuts().attempts().size(), attempts);
  const Config saved = load_config_or_default();
  EXPECT_EQ(saved.auth_token, "stored-token");
  EXPECT_EQ(saved.indicator_opacity, 200);  // not clamped here
  EXPECT_EQ(saved.context_general, (std::vector<GeneralItem>{{"k", "값"}}));
  ASSERT_TRUE(saved.llm);
  EXPECT_EQ(saved.llm->system_prompt, DEFAULT_SYSTEM_PROMPT);
  EXPECT_THAT(desktop->payloads("settings_changed"),
              ElementsAre(R"({"indicator_opacity":200,"show_indicator":false})"));
}

// Missing keys take the record's empty values: server_url is stored as an empty string rather than
// the default server, and terms becomes empty, yet the stored token is kept.
TEST_F(ConfigCommandTest, SaveOfAnEmptyRecordStoresTheMissingKeyValues) {
  EXPECT_EQ(call("save_config", R"({"cfg":{}})"), ok("null"));
  EXPECT_NE(file_now().find(R"("server_url": "")"), std::string::npos);
  EXPECT_EQ(load_config_or_default().auth_token, "stored-token");
  EXPECT_EQ(load_config_or_default().terms, std::vector<std::string>{});
  EXPECT_THAT(desktop->payloads("settings_changed"),
              ElementsAre(R"({"indicator_opacity":30,"show_indicator":true})"));
}

// The new hotkey is registered, recorded in the process slot and written to the file.
TEST_F(ConfigCommandTest, ANewHotkeyIsRegisteredAndRecordedBeforeTheSave) {
  EXPECT_EQ(call("save_config", R"({"cfg":{"hotkey":"Alt+F9"}})"), ok("null"));
  EXPECT_THAT(desktop->fake_shortcuts().registered(), ElementsAre("Alt+F9"));
  EXPECT_EQ(registered_hotkey(), "Alt+F9");
  EXPECT_EQ(load_config_or_default().hotkey, "Alt+F9");
}

// Both refusals give the same answer. Afterwards the old hotkey is registered again as the last
// attempt, the recorded hotkey is unchanged, the file is identical and no event is sent.
TEST_F(ConfigCommandTest, ARefusedHotkeyPutsTheOldOneBackAndSavesNothing) {
  // An empty accelerator can't be parsed; the other is held by another program.
  desktop->fake_shortcuts().refuse_accelerator("", Error("there is no key"));
  desktop->fake_shortcuts().refuse_accelerator("Alt+F9", Error("held by another program"));
  for (const char* hotkey : {"", "Alt+F9"}) {
    EXPECT_EQ(call("save_config", std::string(R"({"cfg":{"hotkey":")") + hotkey + "\"}}"),
              failed("단축키 등록 실패: failed to register global shortcut"));
    EXPECT_THAT(desktop->fake_shortcuts().registered(), ElementsAre(std::string(OLD_HOTKEY))) << hotkey;
    EXPECT_EQ(desktop->fake_shortcuts().attempts().back(), OLD_HOTKEY);
    EXPECT_EQ(registered_hotkey(), OLD_HOTKEY);
    EXPECT_EQ(file_now(), file_before);
  }
  EXPECT_THAT(desktop->payloads("settings_changed"), IsEmpty());
}

// Unregistering comes first; when it fails, no register attempt is made and nothing is saved.
TEST_F(ConfigCommandTest, AFailedUnregisterStopsBeforeAnyRegistration) {
  desktop->fake_shortcuts().refuse_unregister(Error("no"));
  const auto attempts = desktop->fake_shortcuts().attempts().size();
  EXPECT_EQ(call("save_config", R"({"cfg":{"hotkey":"Alt+F9"}})"),
            failed("단축키 등록 실패: failed to unregister shortcuts"));
  EXPECT_EQ(desktop->fake_shortcuts().attempts().size(), attempts);
  EXPECT_EQ(registered_hotkey(), OLD_HOTKEY);
  EXPECT_EQ(file_now(), file_before);
}

// The hotkey is changed before the write, so when the write fails the new hotkey stays registered
// and recorded, while the answer carries an IO error text and no event is sent.
TEST_F(ConfigCommandTest, AFailedSaveKeepsTheNewHotkeyAndSendsNoEvent) {
  // A folder where the file goes makes the save fail.
  std::filesystem::remove(current_config_path());
  std::filesystem::create_directories(current_config_path());
  auto answer = call("save_config", R"({"cfg":{"hotkey":"Alt+F9"}})");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_TRUE(Json::parse(answer->json).get<std::string>().starts_with("IO 오류: ")) << answer->json;
  EXPECT_EQ(registered_hotkey(), "Alt+F9");
  EXPECT_THAT(desktop->payloads("settings_changed"), IsEmpty());
}

// Saved with the indicator on while signed in (turned on, say), the overlay is prepared hidden as
// at the start, after the answer; a save that leaves nothing to show builds nothing.
TEST_F(ConfigCommandTest, ASaveWithTheIndicatorOnWhileSignedInPreparesTheOverlay) {
  struct Case {
    const char* what;
    bool signed_in;
    bool show_indicator;
    bool prepared;
  };
  const Case cases[] = {
      {"the indicator on, signed in", true, true, true},
      {"the indicator off", true, false, false},
      {"signed out", false, true, false},
  };
  for (const auto& c : cases) {
    // A fresh desktop for each case, so build_attempts counts from zero.
    desktop = FakeDesktop::create(runtime);
    Config stored = default_config();
    if (c.signed_in) stored.auth_token = "stored-token";
    ASSERT_TRUE(write_config(stored));
    const std::string cfg =
        std::string(R"({"cfg":{"show_indicator":)") + (c.show_indicator ? "true" : "false") + "}}";
    EXPECT_EQ(call("save_config", cfg), ok("null")) << c.what;
    // The overlay is prepared on the main thread after the answer, so wait for idle before
    // counting builds.
    desktop->wait_main_idle();
    ASSERT_EQ(desktop->build_attempts(), c.prepared ? 1u : 0u) << c.what;
    if (c.prepared) {
      EXPECT_FALSE(desktop->window(dictation::OVERLAY_LABEL)->visible()) << c.what;
    }
  }
}

// A percent over 100 is capped and the capped value is answered. With no overlay state only the
// file changes; once a state exists, its opacity follows. No events are emitted.
TEST_F(ConfigCommandTest, OpacityIsCappedAtFullStoredAndAppliedToTheOverlay) {
  EXPECT_EQ(call("set_indicator_opacity", R"({"percent":40})"), ok("40"));
  EXPECT_EQ(dictation::overlay_state(), std::nullopt);  // no dictation yet: only the file
  EXPECT_EQ(load_config_or_default().indicator_opacity, 40);

  dictation::set_overlay_state({"앱", std::nullopt, 30});
  // 250 fits u8, so it passes argument reading and is then capped to 100.
  EXPECT_EQ(call("set_indicator_opacity", R"({"percent":250})"), ok("100"));
  EXPECT_EQ(load_config_or_default().indicator_opacity, 100);
  EXPECT_EQ(dictation::overlay_state()->opacity, 100);
  EXPECT_EQ(call("set_indicator_opacity", R"({"percent":0})"), ok("0"));
  EXPECT_EQ(dictation::overlay_state()->opacity, 0);
  EXPECT_THAT(desktop->events(), IsEmpty());
}

}  // namespace
}  // namespace vekora::test
