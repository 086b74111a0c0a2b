// The session token's key in a real keyring (gnome-keyring-daemon on a private bus).
#include <gtest/gtest.h>
#include <sodium.h>

#include "account/logout.hpp"
#include "config/config_store.hpp"
#include "integration/keyring/keyring_session.hpp"
#include "platform/storage/data_protection.hpp"
#include "support/block_on.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;

const test::ProgramKeyring& keyring = test::program_keyring(test::KeyringSession::Keyring::Unlocked);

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

  // With the key gone from the keyring the token reads as signed out in a later run, and no
  // load makes a new key in its place.
  keyring->remove_items();
  platform::forget_session_key();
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

TEST_F(KeyringStore, ALockedKeyringReadsAsSignedOutAndASignInKeepsItsKeyInTheKeyFile) {
  Config stored = signed_in("session-token-1");
  stored.hotkey = "Alt+K";
  ASSERT_TRUE(write_config(stored));
  const std::string file_text = test::read_file(config_file(home));
  keyring->lock();
  platform::forget_session_key();  // a later run

  // The unlock prompt is refused (this bus has no prompter, as when the user dismisses it):
  // signed out, said as the keyring's doing, the file as it was.
  EXPECT_EQ(load_config_or_default().auth_token, "");
  auto strict = load_config_strict();
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().kind, ConfigError::Kind::MissingAuth);
  EXPECT_EQ(strict.error().message(), KEYRING_HELD_BACK_THE_KEY);
  EXPECT_NE(home.app_log().find("키링 오류: can't get the session key from the keyring: "), std::string::npos)
      << home.app_log();
  EXPECT_EQ(test::read_file(config_file(home)), file_text);
  EXPECT_TRUE(token_stored());  // answered from the file

  // Settings saved meanwhile keep the sealed token as it is.
  Config changed = load_config_without_token();
  changed.hotkey = "Alt+J";
  ASSERT_TRUE(write_config_keeping_token(changed));
  EXPECT_EQ(parse_config(test::read_file(config_file(home)))->auth_token, parse_config(file_text)->auth_token);

  // A sign-in meanwhile keeps its new key in the key file, and the token opens with it.
  ASSERT_TRUE(write_config(signed_in("session-token-2")));
  EXPECT_EQ(fs::file_size(key_file(home)), 32u);
  EXPECT_NE(home.app_log().find("키링 사용 불가("), std::string::npos) << home.app_log();
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-2");

  // Unlocked in a later run, the keyring's key seals again and the key file's still opens.
  keyring->unlock();
  platform::forget_session_key();
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-2");
  ASSERT_TRUE(write_config(signed_in("session-token-3")));
  EXPECT_EQ(keyring->items().size(), 1u);
  platform::forget_session_key();
  fs::remove(key_file(home));
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-3");
}

TEST_F(KeyringStore, AnItemWithoutAKeyOfTheRightFormIsReplacedByTheNextSignIn) {
  keyring->store_item("not a key");
  EXPECT_EQ(load_config_or_default().auth_token, "");
  ASSERT_TRUE(write_config(signed_in("session-token-1")));
  const auto items = keyring->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret.size(), 44u);
  EXPECT_FALSE(fs::exists(key_file(home)));
  EXPECT_NE(
      home.app_log().find("키링의 세션 키 항목을 새 키로 바꿈(쓸 수 없는 항목): the keyring's item \"Vekora "
                          "session key\" holds no key of the right form\n"),
      std::string::npos)
      << home.app_log();
  platform::forget_session_key();
  EXPECT_EQ(load_config_or_default().auth_token, "session-token-1");
}

TEST_F(KeyringStore, ALogoutWhoseTokenTheKeyringWontOpenClearsItAndSaysWhyTheServerKeepsTheSession) {
  test::FakeHttpServer server;
  Config stored = signed_in("session-token-1");
  stored.server_url = server.url();
  ASSERT_TRUE(write_config(stored));
  keyring->lock();
  platform::forget_session_key();

  rt::Runtime runtime{2};
  auto desktop = test::FakeDesktop::create(runtime);
  ASSERT_TRUE(test::block_on(runtime, account::logout(desktop)).value());
  EXPECT_FALSE(token_stored());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_NE(home.app_log().find(
                "서버 로그아웃 실패(로컬은 완료): 저장된 세션 토큰을 열지 못해 서버 세션을 취소하지 "
                "못했어요 — can't get the session key from the keyring: "),
            std::string::npos)
      << home.app_log();
}

}  // namespace
}  // namespace vekora
