// The program's command table over a fake desktop, with the user's folders in a temporary place.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "commands/dispatcher.hpp"
#include "dictation/session/overlay.hpp"
#include "recording_call.hpp"
#include "runtime/runtime.hpp"
#include "services/update_state.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_home.hpp"

namespace vekora::test {

inline constexpr std::string_view TEST_SITE_ROOT = "https://vekora.example/";

class CommandTest : public ::testing::Test {
 protected:
  CommandTest()
      : table(commands::command_table({.show_settings_window_on_main =
                                           [this](const platform::AppHandle&) {
                                             EXPECT_TRUE(desktop->is_main_thread());
                                             ++settings_shown;
                                           },
                                       .site_root_url = std::string(TEST_SITE_ROOT)})) {
    // The commands read the process's slots: each test starts from them as a program starts,
    // whatever the tests before it left there.
    dictation::reset_overlay_state();
    services::reset_update_state();
  }

  // Dispatches a call with this payload; the answer as recorded once it has come.
  std::optional<RecordedAnswer> call(std::string command, std::string_view payload = "{}") {
    RecordingResponder rec;
    EXPECT_TRUE(commands::dispatch_command(table, json_call(std::move(command), payload, desktop, rec)));
    return rec.wait();
  }

  TempHome home;
  rt::Runtime runtime{2};
  std::shared_ptr<FakeDesktop> desktop = FakeDesktop::create(runtime);
  std::atomic<int> settings_shown{0};
  commands::CommandTable table;
};

}  // namespace vekora::test
