// The session token's key in a real keyring (gnome-keyring-daemon on a private bus).
#include <gtest/gtest.h>
#include <sodium.h>

#include "config/config_store.hpp"
#include "integration/keyring/keyring_session.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;

test::KeyringSession* keyring = nullptr;

class KeyringEnvironment : public testing::Environment {
 public:
  void SetUp() override { keyring = new test::KeyringSession(test::KeyringSession::Keyring::Unlocked); }
  void TearDown() override { delete keyring; }
};
const auto* const environment = testing::AddGlobalTestEnvironment(new KeyringEnvironment);

fs::path config_file(const test::TempHome& home) { return home.config() / "vekora" / "config.json"; }
fs::path key_file(const test::TempHome& home) { return home.state() / "Vekora" / "secret.key"; }

Config signed_in(std::string token) {
  Config c = default_config();
  c.auth_token = std::move(token);
  return c;
}

std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// A token as an earlier start sealed it with the key of the key file: nonce, then the box.
std::string sealed_with(const std::string& key, const std::string& token) {
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(token.data()),
                        token.size(), out, reinterpret_cast<const unsigned char*>(key.data()));
  return "vekora-sealed:v1:" + base64(sealed);
}

class KeyringStore : public testing::Test {
 protected:
  KeyringStore() {
    keyring->unlock();
    keyring->remove_items();
  }

  test::TempHome home;
};

TEST_F(KeyringStore, TokenIsSealedWithAKeyKeptInTheKeyring) {
  ASSERT_TRUE(write_config(signed_in("session-token-1")));
  EXPECT_FALSE(fs::exists(key_file(home)));
  const auto items = keyring->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vekora session key");
  EXPECT_EQ(items[0].secret.size(), 44u);  // 32 bytes in base64
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-1");
  auto strict = load_config_strict();
  ASSERT_TRUE(strict) << strict.error().message();
  EXPECT_EQ(strict->auth_token, "session-token-1");

  // The next sign-in seals with the same key.
  ASSERT_TRUE(write_config(signed_in("session-token-2")));
  EXPECT_EQ(keyring->items(), items);
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-2");
  EXPECT_EQ(home.app_log().find("키링 사용 불가"), std::string::npos) << home.app_log();

  // With the key gone from the keyring the token reads as signed out, and no load makes a new
  // key in its place.
  keyring->remove_items();
  EXPECT_EQ(load_config_or_default().auth_token, "");
  EXPECT_EQ(load_config_strict().error().kind, ConfigError::Kind::MissingAuth);
  EXPECT_TRUE(keyring->items().empty());
  EXPECT_FALSE(fs::exists(key_file(home)));
}

TEST_F(KeyringStore, KeyFileFromBeforeMovesIntoTheKeyring) {
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  test::write_file(key_file(home), key);
  test::write_file(config_file(home),
                   R"({"auth_token":")" + sealed_with(key, "old-session-token") + R"(","hotkey":"Alt+K"})");

  const Config loaded = load_config_or_default();
  EXPECT_EQ(loaded.auth_token, "old-session-token");
  EXPECT_EQ(loaded.hotkey, "Alt+K");
  EXPECT_FALSE(fs::exists(key_file(home)));
  const auto items = keyring->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vekora session key");
  EXPECT_EQ(items[0].secret, base64(key));

  // The token sealed before opens from the keyring alone.
  auto strict = load_config_strict();
  ASSERT_TRUE(strict) << strict.error().message();
  EXPECT_EQ(strict->auth_token, "old-session-token");
  ASSERT_TRUE(write_config(signed_in("new-session-token")));
  EXPECT_EQ(keyring->items(), items);
  EXPECT_EQ(load_config_or_default().auth_token, "new-session-token");
}

TEST_F(KeyringStore, LockedKeyringThatStaysLockedReadsAsSignedOutAndChangesNothing) {
  Config stored = signed_in("session-token-1");
  stored.hotkey = "Alt+K";
  ASSERT_TRUE(write_config(stored));
  const std::string file_text = test::read_file(config_file(home));
  keyring->lock();

  // The unlock prompt is refused (this bus has no prompter, as when the user dismisses it).
  EXPECT_EQ(load_config_or_default().auth_token, "");
  auto strict = load_config_strict();
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message(), "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)");
  auto resealed = write_config(signed_in("session-token-2"));
  ASSERT_FALSE(resealed);
  EXPECT_EQ(resealed.error().kind, ConfigError::Kind::Parse);
  EXPECT_EQ(test::read_file(config_file(home)), file_text);
  EXPECT_FALSE(fs::exists(key_file(home)));
  EXPECT_EQ(keyring->items().size(), 1u);
  // Answered from the file: the token is still there.
  EXPECT_TRUE(token_stored());

  // Settings saved meanwhile keep the sealed token as it is.
  Config changed = load_config_without_token();
  changed.hotkey = "Alt+J";
  ASSERT_TRUE(write_config_keeping_token(changed));
  EXPECT_EQ(parse_config(test::read_file(config_file(home)))->auth_token, parse_config(file_text)->auth_token);

  keyring->unlock();
  const Config unlocked = load_config_or_default();
  EXPECT_EQ(unlocked.auth_token, "session-token-1");
  EXPECT_EQ(unlocked.hotkey, "Alt+J");
}

}  // namespace
}  // namespace vekora
