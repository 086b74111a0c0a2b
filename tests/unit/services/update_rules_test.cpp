/*
 * Pins the update rules through case tables: how release notes become display lines and an urgency
 * flag, how a first-check delay text is read, when download progress publishes a percent, how
 * semantic versions order and which texts they refuse, and what the manifest reader keeps or
 * rejects, with its exact message.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "services/release_notes.hpp"
#include "services/update_check.hpp"
#include "services/update_install.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/version.hpp"

namespace vekora::services {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Leading and trailing whitespace, CR, tabs and the full-width space are trimmed. Adjacent -, * or
// • bullets are cut as one run, so "- * text" keeps its "*". "[필수]" markers, single or repeated,
// are cut only when they come before any bullet, and lines left empty are dropped. Urgency needs
// the marker on the first raw line, so the leading newline in the second row keeps it false.
TEST(ReleaseNotes, LinesAndUrgency) {
  struct Case {
    std::string notes;
    Lines lines;
    bool urgent;
  };
  const Case cases[] = {
      {"  [필수] 보안 수정\n- 속도 개선\n", {"보안 수정", "속도 개선"}, true},
      {"\n[필수] 두 번째 줄", {"두 번째 줄"}, false},
      {"- [필수] 글머리 뒤", {"[필수] 글머리 뒤"}, false},
      {"-*\u2022text", {"text"}, false},
      {"- * text", {"* text"}, false},
      {"[필수]\n[필수]-*\n- -", {"-"}, true},
      {"[필수][필수] 두 번", {"두 번"}, true},
      {"[필수] 첫 줄\r\n* 둘째\r\n\r\n  \u2022 셋째  \r\n", {"첫 줄", "둘째", "셋째"}, true},
      {"\t\u3000[필수]전각 공백 뒤", {"전각 공백 뒤"}, true},
      {"", {}, false},
      {"[필", {"[필"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_note_lines(c.notes), c.lines) << c.notes;
    EXPECT_EQ(is_urgent_release(c.notes), c.urgent) << c.notes;
  }
}

// The value counts whole seconds. Only digits with at most one leading plus are read; a minus,
// space, letter, empty text or value past 2^64 - 1 falls back to the given delay instead of
// failing.
TEST(UpdateCheck, FirstDelayTakesOnlyPlainDigits) {
  constexpr auto fallback = 60s;
  struct Case {
    std::optional<std::string_view> value;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {std::nullopt, fallback},
      {"5", 5s},
      {"+5", 5s},
      {"0", 0s},
      {"-5", fallback},
      {" 5", fallback},
      {"5 ", fallback},
      {"5a", fallback},
      {"", fallback},
      {"+", fallback},
      {"-", fallback},
      {"++5", fallback},
      {"18446744073709551616", fallback},  // 2^64
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_update_delay(c.value, fallback), c.delay) << (c.value ? *c.value : "(unset)");
  }
  // The largest 64-bit count is valid: a wait longer than the program will run.
  EXPECT_GT(first_update_delay("18446744073709551615", fallback), std::chrono::hours(24 * 365 * 100));
}

// The percent is the running byte total over the announced size, rounded down and capped at 100,
// and it is returned only when it differs from the last one published. In the second row, 5 of
// 1000 gives 0 and is published first, 9 is still 0, 20 gives 2 and 1000 gives 100. An unknown or
// zero size never publishes.
TEST(DownloadProgress, PublishesEachChangeOfTheWholePercentUpTo100) {
  struct Case {
    std::optional<std::uint64_t> announced;
    std::vector<std::uint64_t> chunks;
    std::vector<std::optional<int>> published;
  };
  const Case cases[] = {
      {1000, {300, 300, 300, 100}, {30, 60, 90, 100}},
      {1000, {5, 4, 11, 980}, {0, std::nullopt, 2, 100}},  // under 1 % publishes 0 again
      {1000, {301, 1, 698}, {30, std::nullopt, 100}},
      {std::nullopt, {300, 700}, {std::nullopt, std::nullopt}},
      {0, {10}, {std::nullopt}},
      {100, {60, 60, 60}, {60, 100, std::nullopt}},  // more than announced stays at 100
  };
  for (const auto& c : cases) {
    DownloadProgress progress;
    std::vector<std::optional<int>> published;
    for (const auto chunk : c.chunks) {
      const auto percent = progress.on_chunk(chunk, c.announced);
      // Rewraps the result as optional<int> so the whole sequence compares against the table's
      // literal percents.
      published.push_back(percent ? std::optional<int>(*percent) : std::nullopt);
    }
    EXPECT_EQ(published, c.published);
  }
}

// Numeric parts compare as numbers, a prerelease sorts below its release, numeric identifiers sort
// below text ones, and a longer identifier list wins when the shared prefix ties. Refused texts
// include missing or extra parts, a prefix, surrounding space, leading zeros, empty identifiers,
// underscores and numbers past 64 bits.
TEST(Version, SemanticVersionPrecedence) {
  // Each version is lower than the next.
  const char* ordered[] = {"0.9.9",         "0.9.15",           "0.10.0",     "1.0.0-alpha",
                           "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",      "2.0.0",
                           "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto lower = parse_version(ordered[i]);
    const auto higher = parse_version(ordered[i + 1]);
    ASSERT_TRUE(lower && higher) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*lower, *higher) << ordered[i] << " < " << ordered[i + 1];
  }
  // Build metadata after the plus takes no part in equality.
  EXPECT_EQ(*parse_version("1.2.3+build.7"), *parse_version("1.2.3"));
  EXPECT_EQ(parse_version("18446744073709551615.0.0")->major, std::numeric_limits<std::uint64_t>::max());

  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3 ", " 1.2.3", "1.2.x", "18446744073709551616.0.0", "1.2.3-a_b"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

// Only the linux-x86_64 entry is read, and the windows one is ignored. Null notes and an absent
// pub_date both become nullopt. Each missing or mistyped field yields its own fixed message, which
// is compared as the full text.
TEST(Manifest, ReadsTheLinuxReleaseAndRefusesWhatItNeedsMissing) {
  const auto release =
      parse_manifest(R"({"version":"1.2.0","notes":"[필수] 수정","pub_date":"2026-12-01T00:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"d2lu"},
                 "linux-x86_64":{"url":"https://x/vekora","signature":"bGludXg="}}})");
  ASSERT_TRUE(release) << release.error().full_text();
  EXPECT_EQ(release->version, "1.2.0");
  EXPECT_EQ(release->parsed_version, *parse_version("1.2.0"));
  EXPECT_EQ(release->notes, "[필수] 수정");
  EXPECT_EQ(release->pub_date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(release->url, "https://x/vekora");
  EXPECT_EQ(release->signature, "bGludXg=");

  const auto bare = parse_manifest(
      R"({"version":"1.2.0","notes":null,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->notes, std::nullopt);
  EXPECT_EQ(bare->pub_date, std::nullopt);

  struct Bad {
    const char* manifest;
    const char* error;
  };
  const Bad bad[] = {
      {"", "the update manifest is not valid JSON"},
      {"[]", "the update manifest is not a JSON object"},
      {R"({"platforms":{}})", "the update manifest has no \"version\" text"},
      {R"({"version":"v1.2.0","platforms":{}})",
       "the update manifest's version is not a semantic version: v1.2.0"},
      {R"({"version":"1.2.0","notes":5,"platforms":{}})", "the update manifest's \"notes\" is not a text"},
      {R"({"version":"1.2.0"})", "the update manifest has no \"platforms\" object"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the update manifest has no release for linux-x86_64"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the update manifest's linux-x86_64 release lacks its \"url\" or \"signature\""},
  };
  for (const auto& b : bad) {
    const auto r = parse_manifest(b.manifest);
    ASSERT_FALSE(r) << b.manifest;
    EXPECT_EQ(r.error().full_text(), b.error);
  }
}

}  // namespace
}  // namespace vekora::services
