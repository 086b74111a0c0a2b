/*
 * Checks the updater's minisign verification against keys and signatures made by test helpers.
 * SetUpTestSuite runs once and creates a temporary folder, two keys and a payload file that all
 * tests share. Each check writes the bytes under test to a file named "download" and calls
 * verify_minisign_file with a parsed signature and public key. The verify overloads chain: the
 * text overload parses the signature file and the test key, then calls the typed overload, which
 * writes and verifies. The tests cover both signature forms, changed data, a wrong key, a changed
 * trusted comment, malformed files and the printed key id.
 */
#include "services/updater/minisign.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/minisign_keys.hpp"
#include "support/temp_home.hpp"

namespace vekora::services {
namespace {

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array.
    char name[] = "/tmp/vekora-minisign-XXXXXX";
    folder_ = ::mkdtemp(name);
    signer_ = test::make_minisign_key(folder_, "signer");
    other_ = test::make_minisign_key(folder_, "other");
    // The signed file is named "vekora"; a test below expects its signatures to contain
    // "file:vekora".
    test::write_file(folder_ / "vekora", data_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

  static MinisignPublicKey key(const test::MinisignTestKey& k) {
    // setting holds the public key file in base64; decoding gives the text parsed on the next
    // line.
    auto file = decode_base64(k.setting);
    auto parsed = parse_minisign_public_key(*file);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(parsed) << parsed.error().full_text();
    return *parsed;
  }
  static MinisignSignature signature(const std::string& file_text) {
    auto parsed = parse_minisign_signature(file_text);
    EXPECT_TRUE(parsed) << parsed.error().full_text();
    return *parsed;
  }
  static Status verify(std::string_view data, const MinisignSignature& signature,
                       const MinisignPublicKey& key) {
    // Every call overwrites the same download file, so checks must run one at a time.
    test::write_file(folder_ / "download", data);
    return verify_minisign_file(folder_ / "download", signature, key);
  }
  static Status verify(std::string_view data, const std::string& signature_file,
                       const test::MinisignTestKey& k) {
    return verify(data, signature(signature_file), key(k));
  }

  static inline std::filesystem::path folder_;
  static inline test::MinisignTestKey signer_, other_;
  // The explicit length 21 covers the 0x7f byte and the 20 characters after it; 5000 zero bytes
  // follow.
  static inline const std::string data_ = std::string(
                                              "\x7f"
                                              "ELF the new program ",
                                              21) +
                                          std::string(5000, '\0');
};

TEST_F(Minisign, SignaturesOfTheToolVerifyInBothForms) {
  const auto prehashed = test::minisign_sign(signer_, folder_ / "vekora");
  // Default signing produces a prehashed signature, and legacy=true produces the other form.
  EXPECT_TRUE(signature(prehashed).prehashed);
  EXPECT_TRUE(verify(data_, prehashed, signer_));

  const auto legacy = test::minisign_sign(signer_, folder_ / "vekora", /*legacy=*/true);
  EXPECT_FALSE(signature(legacy).prehashed);
  EXPECT_TRUE(verify(data_, legacy, signer_));
}

TEST_F(Minisign, AnythingChangedFails) {
  const auto good = test::minisign_sign(signer_, folder_ / "vekora");

  std::string flipped = data_;
  // Changing one bit of the payload must give the mismatch message.
  flipped[100] ^= 0x01;
  auto r = verify(flipped, good, signer_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the update's signature does not match the download");
  // Appending a single byte must also fail.
  EXPECT_FALSE(verify(data_ + "x", good, signer_));

  r = verify(data_, good, other_);
  ASSERT_FALSE(r);
  // Under the other key, the error begins with this fixed phrase and continues with more text.
  EXPECT_TRUE(r.error().message().starts_with("the update was signed with another key ("))
      << r.error().message();

  // The trusted comment is covered by the global signature.
  std::string comment_changed = good;
  const auto at = comment_changed.find("file:vekora");
  ASSERT_NE(at, std::string::npos);
  // Replacing 11 characters with 11 keeps the length, so only the content differs, and the global
  // signature must catch it.
  comment_changed.replace(at, 11, "file:evilxx");
  r = verify(data_, comment_changed, signer_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the update's trusted comment does not match its signature");
}

TEST_F(Minisign, ALegacySignatureByAnotherKeyFailsAlsoUnderTheRightKeyId) {
  const auto legacy = test::minisign_sign(other_, folder_ / "vekora", /*legacy=*/true);
  EXPECT_FALSE(verify(data_, legacy, signer_));

  // Copying the signer's key id gets the signature past the key check, so the failure must come
  // from the signature itself.
  MinisignSignature forged = signature(legacy);
  forged.key_id = key(signer_).key_id;
  const auto r = verify(data_, forged, key(signer_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the update's signature does not match the download");
}

TEST_F(Minisign, MalformedFilesAreRefused) {
  const auto good = test::minisign_sign(signer_, folder_ / "vekora");
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  // Each case breaks one part. They are: empty text, no fourth line, a line that is not valid
  // base64, a missing trusted comment, a wrong signature blob, and a global signature that is too
  // short.
  const std::string bad_signatures[] = {
      "",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n",                    // no global signature
      line(0) + "\n" + line(1) + "=\n" + line(2) + "\n" + line(3) + "\n",  // bad base64
      line(0) + "\n" + line(1) + "\n" + "comment: x\n" + line(3) + "\n",   // no trusted comment
      line(0) + "\n" + test::base64("Xx123456789") + "\n" + line(2) + "\n" + line(3) + "\n",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + test::base64("short") + "\n",
  };
  for (const auto& s : bad_signatures) EXPECT_FALSE(parse_minisign_signature(s)) << s;
  // CRLF line ends and the lack of a final newline are accepted.
  EXPECT_TRUE(parse_minisign_signature(line(0) + "\r\n" + line(1) + "\r\n" + line(2) + "\r\n" + line(3)));

  const auto public_file = test::read_file(signer_.public_file);
  // The cases are empty text, the file without its first line, and the file with its last 6
  // characters cut.
  for (const std::string bad : {std::string(), public_file.substr(public_file.find('\n') + 1),
                                public_file.substr(0, public_file.size() - 6) + "\n"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
  // decode_base64 refuses a trailing newline and a text one character short.
  EXPECT_FALSE(decode_base64(signer_.setting + "\n"));
  EXPECT_FALSE(decode_base64(signer_.setting.substr(0, signer_.setting.size() - 1)));
}

TEST_F(Minisign, KeyIdReadsAsTheToolPrintsIt) {
  const auto public_file = test::read_file(signer_.public_file);
  // key_id_text must produce the same text the tool writes after "minisign public key" in the
  // public key file.
  EXPECT_NE(public_file.find("minisign public key " + key_id_text(key(signer_).key_id)), std::string::npos)
      << public_file;
}

}  // namespace
}  // namespace vekora::services
