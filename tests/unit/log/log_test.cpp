/*
 * Tests for log_line and append_log_file, which write under log_dir() inside the TempHome's state
 * folder. They check the UTC-timestamped line format, that concurrent writers always append whole
 * lines, that the folder and files are owner-only even when earlier modes were wider, and that a
 * folder that cannot be created loses the line without an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "log/log.hpp"
#include "support/temp_home.hpp"

namespace vekora {
namespace {

TEST(Log, LinesGoToAppLogUnderTheLocalFolderWithTheirTime) {
  test::TempHome home;
  EXPECT_EQ(log_dir(), home.state() / "Vekora" / "logs");
  log_line("트레이: 설정 열기 요청");  // the folder does not exist yet
  log_line("two\nlines");
  const std::string text = home.app_log();
  // Each line starts with a bracketed UTC time to the second, ending in Z. An embedded newline is
  // written as it is, not escaped.
  const std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] 트레이: 설정 열기 요청\n)"
                        R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] two\nlines\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Log, ConcurrentWritersEachAppendWholeLines) {
  test::TempHome home;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log_line("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  const std::string text = home.app_log();
  std::size_t lines = 0;
  // The 20 characters match a time such as 2024-01-02T03:04:05Z.
  const std::regex whole(R"(\[[0-9TZ:-]{20}\] writer \d line \d+)");
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    // Every line, the last included, must end in a newline. A cut final line would make this
    // assertion fail.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), whole));
    start = end + 1;
    ++lines;
  }
  // 8 threads × 200 lines each give 1600.
  EXPECT_EQ(lines, 1600u);
}

TEST(Log, TheFolderAndTheFilesAreTheUsersAloneAndAnOpenerOneIsNarrowed) {
  test::TempHome home;
  // Under umask 022, a new folder would be 0755 and new files 0644, so seeing 0700 and 0600 proves
  // the modes are set explicitly. The old umask is restored at the end.
  const mode_t umask_before = ::umask(022);
  const auto mode = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  const auto dir = *log_dir();
  log_line("first");
  append_log_file("polish.log", "IN : 받아쓴 말\n");
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir / "app.log"), 0600u);
  EXPECT_EQ(mode(dir / "polish.log"), 0600u);

  // As an earlier version left them.
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "app.log", std::filesystem::perms(0644));
  std::filesystem::permissions(dir / "polish.log", std::filesystem::perms(0644));
  // These writes must narrow the widened folder and both files back to owner-only.
  log_line("second");
  append_log_file("polish.log", "OUT: 받아쓴 말\n");
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir / "app.log"), 0600u);
  EXPECT_EQ(mode(dir / "polish.log"), 0600u);
  EXPECT_NE(home.app_log().find("] second\n"), std::string::npos);
  ::umask(umask_before);
}

TEST(Log, AFolderThatCannotBeMadeLosesTheLineSilently) {
  test::TempHome home;
  // A plain file sits where the Vekora folder belongs, so the logs folder cannot be made. The file
  // must also stay untouched.
  test::write_file(home.state() / "Vekora", "a file where the folder should be");
  log_line("lost");  // no exception, no crash
  EXPECT_EQ(test::read_file(home.state() / "Vekora"), "a file where the folder should be");
}

}  // namespace
}  // namespace vekora
