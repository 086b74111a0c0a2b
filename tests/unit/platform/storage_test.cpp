/*
 * Exercises the storage layer inside a throwaway home made by test::TempHome. It covers
 * replace_file_atomically and create_file_exclusively for plain files. It also covers protect and
 * unprotect, which seal bytes under a per-account key file that the first protect creates. mode_of
 * reads permission bits so the tests can require 0600 on the written file and on the key. The
 * tests check round trips, tampered seals, a damaged key file that must be reported and left
 * untouched, and racing first uses that must settle on one key.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "platform/storage/atomic_file.hpp"
#include "platform/storage/data_protection.hpp"
#include "support/temp_home.hpp"

namespace vekora::platform {
namespace {

namespace fs = std::filesystem;

// The key sits under the temporary home's state folder, and each TempHome has its own, so a nested
// TempHome uses a different key.
fs::path key_file(const test::TempHome& home) { return home.state() / "Vekora" / "secret.key"; }

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // Keeps only the nine permission bits; a failed stat gives 0, so a missing file never compares
  // equal to 0600.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(AtomicFile, ReplacesWholeAndCreatesOnlyOnce) {
  test::TempHome home;
  const fs::path file = home.root() / "f.txt";
  ASSERT_TRUE(replace_file_atomically(file, "one"));
  ASSERT_TRUE(replace_file_atomically(file, "two"));
  EXPECT_EQ(test::read_file(file), "two");
  EXPECT_EQ(mode_of(file), 0600u);

  auto created = create_file_exclusively(home.root() / "k", "first");
  ASSERT_TRUE(created);
  EXPECT_TRUE(*created);
  // A second exclusive create still succeeds as a call but reports false, and it leaves the first
  // contents in place.
  created = create_file_exclusively(home.root() / "k", "second");
  ASSERT_TRUE(created);
  EXPECT_FALSE(*created);
  EXPECT_EQ(test::read_file(home.root() / "k"), "first");

  auto missing_folder = replace_file_atomically(home.root() / "no" / "f.txt", "x");
  ASSERT_FALSE(missing_folder);
  // The text is the system's message for a missing path, because the parent folder "no" does not
  // exist.
  EXPECT_EQ(missing_folder.error().message(), "No such file or directory");
  // Nothing but the files themselves is left behind.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(home.root())) names.insert(e.path().filename().string());
  // Any temporary file used by the atomic replace must be gone; "home" is the TempHome's own
  // folder.
  EXPECT_EQ(names, (std::set<std::string>{"f.txt", "home", "k"}));
}

TEST(DataProtection, SealsAndOpensWithAKeyMadeOnFirstUse) {
  test::TempHome home;
  // 64 bytes of 'x' are no valid seal, and unprotect must fail without creating a key.
  EXPECT_FALSE(unprotect(std::string(64, 'x')));
  EXPECT_FALSE(fs::exists(key_file(home)));  // opening never makes a key

  // The explicit length 18 keeps the embedded NUL and the UTF-8 bytes after it, which a plain
  // C-string constructor would cut off at the NUL.
  const std::string plain("token \0 with 한글", 18);
  auto a = protect(plain, KeyringPrompt::Allowed);
  ASSERT_TRUE(a) << a.error().error.message();
  EXPECT_EQ(fs::file_size(key_file(home)), 32u);
  EXPECT_EQ(mode_of(key_file(home)), 0600u);
  EXPECT_EQ(a->bytes.find("token"), std::string::npos);
  auto b = protect(plain, KeyringPrompt::Allowed);
  ASSERT_TRUE(b);
  // Two seals of the same plaintext differ, yet both open below, so each seal carries something
  // fresh besides the plaintext.
  EXPECT_NE(a->bytes, b->bytes);
  for (const auto& sealed : {a->bytes, b->bytes}) {
    auto opened = unprotect(sealed);
    ASSERT_TRUE(opened) << opened.error().error.message();
    EXPECT_EQ(opened->bytes, plain);
  }
  auto empty = protect("", KeyringPrompt::Allowed);
  ASSERT_TRUE(empty);
  EXPECT_EQ(unprotect(empty->bytes).value().bytes, "");
}

TEST(DataProtection, DamagedOrForeignSealsDontOpen) {
  test::TempHome home;
  const std::string sealed = protect("secret", KeyringPrompt::Allowed).value().bytes;
  std::string flipped = sealed;
  // Flipping one bit of the last byte must make unprotect fail, and so must dropping that byte on
  // the next line.
  flipped.back() ^= 1;
  EXPECT_FALSE(unprotect(flipped));
  EXPECT_FALSE(unprotect(sealed.substr(0, sealed.size() - 1)));
  EXPECT_FALSE(unprotect(""));
  {
    test::TempHome other;
    ASSERT_TRUE(protect("theirs", KeyringPrompt::Allowed));  // the other account has a key of its own
    // Inside this scope the other home's key is in use, so the outer seal must not open; once the
    // scope ends, it opens again.
    EXPECT_FALSE(unprotect(sealed));
  }
  EXPECT_EQ(unprotect(sealed).value().bytes, "secret");
}

TEST(DataProtection, DamagedKeyFileIsReportedNotReplaced) {
  test::TempHome home;
  test::write_file(key_file(home), "short");
  // Both calls must fail with a message that names the key file's path and says "damaged", and the
  // 5-byte file must stay as written.
  for (auto result : {protect("x", KeyringPrompt::Allowed), unprotect(std::string(60, 'x'))}) {
    ASSERT_FALSE(result);
    const std::string text = result.error().error.message();
    EXPECT_NE(text.find(key_file(home).string()), std::string::npos) << text;
    EXPECT_NE(text.find("damaged"), std::string::npos);
  }
  EXPECT_EQ(test::read_file(key_file(home)), "short");
}

TEST(DataProtection, RacingFirstUsesAgreeOnOneKey) {
  test::TempHome home;
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (auto& s : sealed)
    threads.emplace_back([&s] { s = protect("same", KeyringPrompt::Allowed).value().bytes; });
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) EXPECT_EQ(unprotect(s).value().bytes, "same");
  std::size_t files = 0;
  // Counts the key folder's entries after 8 threads race through protect; exactly one entry means
  // no second key and no leftover temporary file.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(key_file(home).parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace vekora::platform
