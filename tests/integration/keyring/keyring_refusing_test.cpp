// A desktop whose keyring runs but has no keyring made yet (nothing unlocked one at login):
// keeping the session key there needs the keyring's "new keyring" prompt, which is cancelled
// (gnome-keyring-daemon on a private bus that has no prompter).
#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "integration/keyring/keyring_session.hpp"
#include "platform/storage/data_protection.hpp"
#include "support/log_messages.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;

const test::ProgramKeyring& keyring = test::program_keyring(test::KeyringSession::Keyring::WithoutDefault);

Config signed_in(std::string token) {
  Config c = default_config();
  c.auth_token = std::move(token);
  return c;
}

TEST(AKeyringThatWontTakeTheKey, TheSignInKeepsItInTheKeyFileSaysWhyAndPromptsNoMore) {
  test::TempHome home;
  const fs::path key_file = home.state() / "Vekora" / "secret.key";
  const std::size_t prompts_before = keyring->prompts();

  ASSERT_TRUE(write_config(signed_in("session-token-1")));
  EXPECT_EQ(keyring->prompts(), prompts_before + 1);
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(fs::status(key_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(keyring->items().empty());
  const auto said = test::log_messages(home);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("키링 사용 불가(the keyring did not keep the key: ")) << said[0];
  EXPECT_TRUE(said[0].ends_with("): 세션 키를 키 파일에 보관")) << said[0];

  // The rest of the run takes the key from memory: loads, saves and another sign-in.
  EXPECT_EQ(load_config_strict()->auth_token, "session-token-1");
  Config changed = load_config_without_token();
  changed.hotkey = "Alt+J";
  ASSERT_TRUE(write_config_keeping_token(changed));
  ASSERT_TRUE(write_config(signed_in("session-token-2")));
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-2");
  EXPECT_EQ(keyring->prompts(), prompts_before + 1);

  // A later run opens it from the key file; the key moves into the keyring only once a default
  // keyring is there unlocked, so nothing prompts now.
  platform::forget_session_key();
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-2");
  EXPECT_EQ(keyring->prompts(), prompts_before + 1);
  EXPECT_TRUE(fs::exists(key_file));
  EXPECT_EQ(test::log_messages(home).size(), 2u);  // where the key is, once each run
}

}  // namespace
}  // namespace vekora
