// The same mixed text typed into real programs of every toolkit, each read back from the
// program. Every run starts with a character that no key of the layout carries, so every run
// begins with a change of the keymap, and holds more such characters than there are spare
// keycodes, so the keymap changes again in the middle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/unicode.hpp"
#include "dictation/typing/inject.hpp"
#include "support/typing_clients.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;
using test::TypingClient;

constexpr int RUNS = 20;

// Hangul, Latin, digits, punctuation, a Tab and line feeds; the first syllable changes from
// run to run. It ends with a line feed so that cat in a terminal hands over the last line.
std::string text_of_run(int run) {
  std::string first;
  unicode::append_utf8(first, static_cast<char32_t>(0xAC00 + 37 * run));
  return first + "녕하세요, Vekora 1234!\t탭 뒤 (괄호) \"인용\" ã?\n둘째 줄: 끝.\n";
}

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vekora-matrix.XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
};

class TypingMatrix : public ::testing::TestWithParam<TypingClient> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test desktop (scripts/with-test-desktop.sh)";
  }
};

TEST_P(TypingMatrix, EveryCharacterOfEveryRunArrives) {
  Folder folder;
  auto client = test::start_typing_target(GetParam(), folder.path);
  std::atomic<bool> finish{false};
  // The program's own typing runs, word by word, without the pacing pauses.
  dictation::TypingPlatform platform;
  platform.sleep = [](std::chrono::nanoseconds) {};
  for (int run = 0; run < RUNS; ++run) {
    const std::string text = text_of_run(run);
    const Status typed = dictation::type_text(text, finish, platform);
    ASSERT_TRUE(typed) << typed.error().message();
    ASSERT_EQ(client->wait_for(text), text) << "run " << run;
    client->clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, TypingMatrix,
                         ::testing::Values(TypingClient::Gtk, TypingClient::Qt, TypingClient::Xterm,
                                           TypingClient::Chromium, TypingClient::Firefox),
                         [](const auto& info) {
                           const TypingClient c = info.param;
                           return c == TypingClient::Gtk        ? "Gtk"
                                  : c == TypingClient::Qt       ? "Qt"
                                  : c == TypingClient::Xterm    ? "Xterm"
                                  : c == TypingClient::Chromium ? "Chromium"
                                                                : "Firefox";
                         });

}  // namespace
}  // namespace vekora
