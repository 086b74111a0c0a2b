// The session token's key where no keyring runs: a session bus on which nobody owns the Secret
// Service's name and nothing can start one.
#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "integration/keyring/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const test::ProgramKeyring& session = test::program_keyring(test::KeyringSession::Keyring::None);

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(WithoutAKeyring, TheKeyStaysInTheKeyFileAndTheLogSaysSoOnce) {
  test::TempHome home;
  Config config = default_config();
  config.auth_token = "session-token-1";
  ASSERT_TRUE(write_config(config));
  const fs::path key_file = home.state() / "Vekora" / "secret.key";
  EXPECT_EQ(fs::file_size(key_file), 32u);
  EXPECT_EQ(fs::status(key_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-1");
  config.auth_token = "session-token-2";
  ASSERT_TRUE(write_config(config));
  EXPECT_EQ(load_config_strict()->auth_token, "session-token-2");
  EXPECT_EQ(count(home.app_log(), "키링 사용 불가(Secret Service 없음): 세션 키를 키 파일에 보관\n"), 1u)
      << home.app_log();
}

}  // namespace
}  // namespace vekora
