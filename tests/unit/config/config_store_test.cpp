/*
 * Checks the configuration store against a TempHome whose config() folder the store resolves its
 * paths under. Loads take the first existing path among the current file and two earlier product
 * folders, and saves go to the current file. A save must leave either the whole old text or the
 * whole new one, with no temporary files behind. The token is sealed in the file and opened on
 * load. A strict load reports why it failed, while a lenient one falls back to defaults. Clearing
 * the token rewrites the current file and any earlier files that still hold one.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "config/config_store.hpp"
#include "core/unicode.hpp"
#include "settings/settings.hpp"
#include "support/temp_home.hpp"
#include "unit/config/config_print.hpp"

namespace vekora {
namespace {

namespace fs = std::filesystem;

// The current file, where saves write.
fs::path current_file(const test::TempHome& home) { return home.config() / "vekora" / "config.json"; }
// An earlier product's file, named by its folder under the same config folder.
fs::path earlier_file(const test::TempHome& home, const char* product) {
  return home.config() / product / "config.json";
}

// Defaults with only the token set.
Config signed_in(std::string token) {
  Config c = default_config();
  c.auth_token = std::move(token);
  return c;
}

// Files other than config.json left in its folder (temporary files of a save).
std::vector<std::string> strays(const fs::path& folder) {
  // directory_iterator throws if the folder is missing, so this is only called where the save's
  // folder exists.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "config.json") names.push_back(entry.path().filename().string());
  }
  return names;
}

// Keeps only the permission bits. A failed stat gives 0, which never matches an expected mode such
// as 0600.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The current file leads the list and is the answer when nothing exists. Otherwise the first
// existing entry wins: murkesh alone is picked, but once the murkeshing path exists, even as a
// folder, it comes first.
TEST(ConfigStore, PathsAreUnderTheRoamingFolder) {
  test::TempHome home;
  EXPECT_EQ(current_config_path(), current_file(home));
  EXPECT_EQ(config_paths(), (std::vector<fs::path>{current_file(home), earlier_file(home, "murkeshing"),
                                                    earlier_file(home, "murkesh")}));
  EXPECT_EQ(resolve_config_path(), current_file(home));
  test::write_file(earlier_file(home, "murkesh"), "{}");
  EXPECT_EQ(resolve_config_path(), earlier_file(home, "murkesh"));
  fs::create_directories(earlier_file(home, "murkeshing"));  // a folder of that name counts
  EXPECT_EQ(resolve_config_path(), earlier_file(home, "murkeshing"));
}

// Both ends lose ASCII white space and Unicode spaces such as U+3000 and U+00A0, and the scheme is
// not checked. Empty or all-space text, and addresses with either hosting marker, become the
// default. The marker match is case-sensitive, so the upper-cased address is kept.
TEST(ConfigStore, ServerAddressIsTrimmedAndRetiredOnesReplaced) {
  const std::string fallback(settings::DEFAULT_SERVER_URL);
  const std::string dotted = "https://old" + std::string(settings::HOSTING_MARKER_DOTTED) + "/";
  const std::string plain = "https://old." + std::string(settings::HOSTING_MARKER_PLAIN);
  const std::pair<std::string, std::string> cases[] = {
      {" \t https://s.example/ \u3000\n", "https://s.example/"},
      {"\u00a0ftp://odd", "ftp://odd"},
      {"", fallback},
      {" \u3000 ", fallback},
      {dotted, fallback},
      {plain, fallback},
      {unicode::to_upper(plain), unicode::to_upper(plain)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_server_url(in), out) << in;
}

// While the current file is missing, both loads read the earlier one, and the lenient load trims
// the address. The save goes to the current file with the old token and leaves the earlier file
// still holding Alt+K.
TEST(ConfigStore, EarlierProductFileIsReadUntilTheFirstSave) {
  test::TempHome home;
  test::write_file(earlier_file(home, "murkesh"), R"({"server_url":"  https://s/ ","auth_token":"old-tok","hotkey":"Alt+K"})");
  const Config lenient = load_config_or_default();
  EXPECT_EQ(lenient.server_url, "https://s/");
  EXPECT_EQ(lenient.auth_token, "old-tok");
  EXPECT_EQ(lenient.hotkey, "Alt+K");
  auto strict = load_config_strict();
  ASSERT_TRUE(strict) << strict.error().message();
  EXPECT_EQ(*strict, lenient);

  Config changed = lenient;
  changed.hotkey = "Alt+J";
  ASSERT_TRUE(write_config(changed));
  EXPECT_TRUE(fs::exists(current_file(home)));
  EXPECT_EQ(load_config_or_default(), changed);
  EXPECT_EQ(load_config_or_default().auth_token, "old-tok");
  EXPECT_NE(test::read_file(earlier_file(home, "murkesh")).find("Alt+K"), std::string::npos);
}

// The retired address is swapped only in memory; the file keeps it until a save writes the
// default.
TEST(ConfigStore, FileKeepsAReplacedServerAddressUntilTheNextSave) {
  test::TempHome home;
  const std::string retired = "https://x." + std::string(settings::HOSTING_MARKER_PLAIN);
  test::write_file(current_file(home), R"({"server_url":")" + retired + R"("})");
  const Config loaded = load_config_or_default();
  EXPECT_EQ(loaded.server_url, settings::DEFAULT_SERVER_URL);
  EXPECT_NE(test::read_file(current_file(home)).find(retired), std::string::npos);
  ASSERT_TRUE(write_config(loaded));
  EXPECT_EQ(test::read_file(current_file(home)).find(retired), std::string::npos);
}

// A missing file is NotFound, and the message names the current path. Invalid UTF-8 counts as Io,
// not Parse, and a token of only spaces, U+3000 included, counts as missing. A MissingAuth file
// still parses, so its lenient result need not be the defaults.
TEST(ConfigStore, StrictLoadSaysWhyAndLenientLoadGivesDefaults) {
  test::TempHome home;
  auto missing = load_config_strict();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ConfigError::Kind::NotFound);
  EXPECT_EQ(missing.error().message(), "설정 파일을 찾을 수 없습니다: " + current_file(home).string());
  EXPECT_EQ(load_config_or_default(), default_config());

  struct Case {
    std::string content;
    ConfigError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"{\"hotkey\": 5}", ConfigError::Kind::Parse,
       "설정 파일 파싱 실패: invalid type: integer `5`, expected a string at line 1 column 12"},
      {"", ConfigError::Kind::Parse, "설정 파일 파싱 실패: EOF while parsing a value at line 1 column 0"},
      {"{\"hotkey\": \"\xff\"}", ConfigError::Kind::Io, "IO 오류: stream did not contain valid UTF-8"},
      {"{\"auth_token\": \" \u3000\\t\"}", ConfigError::Kind::MissingAuth,
       "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)"},
      {"{}", ConfigError::Kind::MissingAuth, "서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)"},
  };
  for (const auto& c : cases) {
    test::write_file(current_file(home), c.content);
    auto strict = load_config_strict();
    ASSERT_FALSE(strict) << c.content;
    EXPECT_EQ(strict.error().kind, c.kind) << c.content;
    EXPECT_EQ(strict.error().message(), c.message);
    if (c.kind != ConfigError::Kind::MissingAuth) {
      EXPECT_EQ(load_config_or_default(), default_config());
    }
  }
  EXPECT_EQ(load_config_or_default().auth_token, "");

  // Whether the token is empty is judged after trimming, but its text is kept as written. The
  // absent address becomes the default.
  test::write_file(current_file(home), R"({"auth_token":" tok "})");
  auto kept = load_config_strict();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->auth_token, " tok ");  // checked trimmed, kept as it is
  EXPECT_EQ(kept->server_url, settings::DEFAULT_SERVER_URL);
}

// A folder at the current path counts as existing, so it wins over the earlier file. Loading and
// saving then both fail with the system's "Is a directory" text, and the failed save leaves the
// folder and no temporary file.
TEST(ConfigStore, AFolderWhereTheFileShouldBeIsAnIoFault) {
  test::TempHome home;
  test::write_file(earlier_file(home, "murkesh"), R"({"auth_token":"tok"})");
  fs::create_directories(current_file(home));
  auto strict = load_config_strict();
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().message(), "IO 오류: Is a directory");
  EXPECT_EQ(load_config_or_default(), default_config());

  auto saved = write_config(signed_in("tok"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  EXPECT_EQ(saved.error().message(), "IO 오류: Is a directory");
  EXPECT_TRUE(fs::is_directory(current_file(home)));
  EXPECT_EQ(strays(current_file(home).parent_path()), std::vector<std::string>{});
}

// A file where the folder belongs stops the save. Only the prefix is pinned; the rest just has to
// be non-empty.
TEST(ConfigStore, SaveThatCantCreateTheFolderFails) {
  test::TempHome home;
  test::write_file(home.config() / "vekora", "a file where the folder should be");
  auto saved = write_config(default_config());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  EXPECT_TRUE(saved.error().message().starts_with("IO 오류: ")) << saved.error().message();
  EXPECT_GT(saved.error().message().size(), std::string("IO 오류: ").size());
}

TEST(ConfigStore, SaveCutShortLeavesTheOldFileWhole) {
  test::TempHome home;
  Config old_record = default_config();
  old_record.hotkey = "Alt+Old";
  ASSERT_TRUE(write_config(old_record));
  const std::string old_text = test::read_file(current_file(home));

  // The disk "fills up" after 64 bytes of the new file.
  rlimit saved_limit{};
  // RLIMIT_FSIZE caps any file this process writes at 64 bytes. With SIGXFSZ ignored, the too-long
  // write fails with "File too large" instead of killing the test. The 1000-character term pushes
  // the new text past the cap.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Config new_record = old_record;
  new_record.terms = {std::string(1000, 'x')};
  auto saved = write_config(new_record);
  // The limit and the handler are restored before any ASSERT can return early and leave them set
  // for later tests.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "IO 오류: File too large");
  // The old text is untouched and no stray file remains, so the cut-short write never replaced the
  // current file.
  EXPECT_EQ(test::read_file(current_file(home)), old_text);
  EXPECT_EQ(load_config_or_default(), old_record);
  EXPECT_EQ(strays(current_file(home).parent_path()), std::vector<std::string>{});
}

// A reader thread reads the raw text and the record in a loop while 300 saves alternate, starting
// with b. Any read that matches neither whole version counts as bad, and the 200 long terms make a
// torn write likely to show. Empty tokens keep each saved text equal to config_to_json.
TEST(ConfigStore, LoadsDuringSavesSeeOneWholeFileOrTheOther) {
  test::TempHome home;
  Config a = default_config();
  a.terms = std::vector<std::string>(200, "가나다라마바사");
  Config b = default_config();
  b.hotkey = "Alt+B";
  const std::string text_a = config_to_json(a), text_b = config_to_json(b);
  ASSERT_TRUE(write_config(a));

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = test::read_file(current_file(home));
      if (text != text_a && text != text_b) ++bad;
      const Config loaded = load_config_or_default();
      if (loaded != a && loaded != b) ++bad;
    }
  });
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(write_config(i % 2 ? a : b));
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(strays(current_file(home).parent_path()), std::vector<std::string>{});
}

// The saved file holds the token only in sealed form, after the marker, and only its owner can
// read or write it (0600). Both loads open the token back, and saving the same token again gives a
// different text.
TEST(ConfigStore, TokenIsSealedAtRestAndOpenedOnLoad) {
  test::TempHome home;
  const std::string token = "eyJhbGciOi.session-token-1234";
  ASSERT_TRUE(write_config(signed_in(token)));
  const std::string text = test::read_file(current_file(home));
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_NE(text.find("\"auth_token\": \"vekora-sealed:v1:"), std::string::npos) << text;
  EXPECT_EQ(mode_of(current_file(home)), 0600u);
  EXPECT_EQ(load_config_or_default().auth_token, token);
  auto strict = load_config_strict();
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->auth_token, token);

  // Sealed afresh on every save.
  ASSERT_TRUE(write_config(signed_in(token)));
  EXPECT_NE(test::read_file(current_file(home)), text);

  // An empty token is stored as an empty text, and needs no key.
  ASSERT_TRUE(write_config(default_config()));
  EXPECT_EQ(test::read_file(current_file(home)), config_to_json(default_config()));
}

// A token written in the clear is accepted on load and sealed by the next save.
TEST(ConfigStore, TokenInTheClearIsReadAndSealedByTheNextSave) {
  test::TempHome home;
  test::write_file(current_file(home), R"({"auth_token":"clear-tok"})");
  const Config loaded = load_config_or_default();
  EXPECT_EQ(loaded.auth_token, "clear-tok");
  ASSERT_TRUE(write_config(loaded));
  EXPECT_EQ(test::read_file(current_file(home)).find("clear-tok"), std::string::npos);
  EXPECT_EQ(load_config_or_default().auth_token, "clear-tok");
}

// Under another home's key, the sealed token reads as empty and a strict load says MissingAuth,
// while the other fields still load. Leaving the inner scope brings the first home back, where the
// token opens again.
TEST(ConfigStore, TokenSealedForSomeoneElseOrDamagedReadsAsSignedOut) {
  test::TempHome home;
  ASSERT_TRUE(write_config(signed_in("tok")));
  const std::string sealed_text = test::read_file(current_file(home));

  {
    test::TempHome other_user;  // another account's folders, hence another key
    fs::create_directories(current_file(other_user).parent_path());
    fs::copy_file(current_file(home), current_file(other_user));
    const Config loaded = load_config_or_default();
    EXPECT_EQ(loaded.auth_token, "");
    EXPECT_EQ(loaded.hotkey, default_config().hotkey);
    auto strict = load_config_strict();
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, ConfigError::Kind::MissingAuth);
  }
  EXPECT_EQ(load_config_or_default().auth_token, "tok");

  auto stored = parse_config(sealed_text);
  ASSERT_TRUE(stored);
  const std::string marker = "vekora-sealed:v1:";
  ASSERT_TRUE(stored->auth_token.starts_with(marker));
  const std::string b64 = stored->auth_token.substr(marker.size());
  std::string flipped = b64;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  // A cut-short text, non-base64 characters, one changed character and the bare marker each read
  // as signed out rather than failing the whole load.
  for (const std::string& damaged : {marker + b64.substr(0, 12), marker + "@@" + b64.substr(2), marker + flipped, marker}) {
    Config c = default_config();
    c.auth_token = damaged;
    test::write_file(current_file(home), config_to_json(c));
    EXPECT_EQ(load_config_or_default().auth_token, "") << damaged;
  }
}

// With no file at all, clearing writes the defaults to the current file.
TEST(ConfigStore, ClearingTheTokenWithNoFileCreatesTheCurrentOne) {
  test::TempHome home;
  ASSERT_TRUE(clear_auth_token());
  EXPECT_EQ(test::read_file(current_file(home)), config_to_json(default_config()));
}

// Clearing keeps the current file's other fields. An earlier file that holds a token is rewritten
// from its parsed record, and one whose token is already empty stays byte for byte. An earlier
// file that can't be parsed is skipped, and the next one is still cleaned.
TEST(ConfigStore, ClearingTheTokenCleansEarlierFilesThatHoldOne) {
  test::TempHome home;
  Config current = signed_in("tok");
  current.hotkey = "Alt+C";
  ASSERT_TRUE(write_config(current));
  const std::string with_token = R"({"auth_token":"old","hotkey":"Alt+E","unknown":1})";
  const std::string without_token = R"({"auth_token":"","unknown":1})";
  test::write_file(earlier_file(home, "murkeshing"), with_token);
  test::write_file(earlier_file(home, "murkesh"), without_token);

  ASSERT_TRUE(clear_auth_token());
  Config cleared = current;
  cleared.auth_token.clear();
  EXPECT_EQ(load_config_or_default(), cleared);
  // Written back as read: the unknown key dropped, the missing address left empty.
  Config earlier = missing_key_config();
  earlier.hotkey = "Alt+E";
  EXPECT_EQ(test::read_file(earlier_file(home, "murkeshing")), config_to_json(earlier));
  EXPECT_EQ(test::read_file(earlier_file(home, "murkesh")), without_token);

  // One that can't be read is left alone; the next is still cleaned.
  test::write_file(earlier_file(home, "murkeshing"), "{\"auth_token\":\"old\"");
  test::write_file(earlier_file(home, "murkesh"), with_token);
  ASSERT_TRUE(clear_auth_token());
  EXPECT_EQ(test::read_file(earlier_file(home, "murkeshing")), "{\"auth_token\":\"old\"");
  EXPECT_EQ(test::read_file(earlier_file(home, "murkesh")), config_to_json(earlier));
}

// When the current file can't be saved, clearing fails with Io and the earlier file keeps its
// token.
TEST(ConfigStore, ClearingTheTokenFailsWhenTheCurrentFileCantBeSaved) {
  test::TempHome home;
  test::write_file(home.config() / "vekora", "not a folder");
  test::write_file(earlier_file(home, "murkesh"), R"({"auth_token":"old"})");
  auto cleared = clear_auth_token();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().kind, ConfigError::Kind::Io);
  EXPECT_EQ(test::read_file(earlier_file(home, "murkesh")), R"({"auth_token":"old"})");
}

}  // namespace
}  // namespace vekora
