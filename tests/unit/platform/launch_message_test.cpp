#include <gtest/gtest.h>

#include "platform/desktop/launch_message.hpp"

namespace vekora::platform {
namespace {

using namespace std::string_literals;

TEST(LaunchMessage, EncodesLengthsBigEndianBeforeEachItem) {
  const auto message = encode_launch({{"vekora", "설정"}, "/"});
  ASSERT_TRUE(message);
  EXPECT_EQ(*message,
            "\0\0\0\x1d"s  // payload length
            "\0\0\0\x02"s  // argument count
            "\0\0\0\x06vekora"s
            "\0\0\0\x06설정"s  // UTF-8 bytes, not characters
            "\0\0\0\x01/"s);   // working folder
}

TEST(LaunchMessage, LaunchesSurviveTheTripWhateverTheyHold) {
  const Launch launches[] = {
      {{"vekora"}, "/home/user"},
      {{}, ""},
      {{"", ""}, "/tmp"},
      {{"/usr/bin/vekora", "a\0b"s, std::string(300, 'x')}, "/home/사용자/문서"},
  };
  for (const auto& launch : launches) {
    const auto message = encode_launch(launch);
    ASSERT_TRUE(message);
    const auto decoded = decode_launch(*message);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_TRUE(*decoded);
    EXPECT_EQ(**decoded, launch);
    // A message may arrive in pieces: every cut waits for more.
    for (std::size_t cut = 0; cut < message->size(); ++cut) {
      const auto partial = decode_launch(std::string_view(*message).substr(0, cut));
      ASSERT_TRUE(partial) << "cut at " << cut << ": " << partial.error().message();
      EXPECT_FALSE(*partial) << "cut at " << cut;
    }
  }
}

TEST(LaunchMessage, BytesThatCanBeNoLaunchAreRefused) {
  const std::string refused[] = {
      "\xff\xff\xff\xff"s,                         // far over the limit, refused before it arrives
      "\0\x10\0\x01"s,                             // one byte over the limit
      "\0\0\0\x08\0\0\0\x05\0\0\0\0"s,             // five arguments announced, none sent
      "\0\0\0\x08\0\0\0\0\0\0\0\x09"s,             // a folder longer than the payload
      "\0\0\0\x09\0\0\0\0\0\0\0\0x"s,              // a byte after the folder
      "\0\0\0\x03\0\0\0"s,                         // a payload too short for its count
      "\0\0\0\x08\0\0\0\0\0\0\0\0"s + "trailing",  // more than announced
  };
  for (const auto& bytes : refused) {
    EXPECT_FALSE(decode_launch(bytes)) << testing::PrintToString(bytes);
  }
}

TEST(LaunchMessage, ALaunchOverTheLimitIsNotEncoded) {
  // The payload's fixed part: the argument count and the folder's length.
  EXPECT_TRUE(encode_launch({{}, std::string(MAX_LAUNCH_PAYLOAD - 8, '/')}));
  const auto over = encode_launch({{}, std::string(MAX_LAUNCH_PAYLOAD - 7, '/')});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "the command line is too long to hand over");
  EXPECT_FALSE(encode_launch({{"vekora", std::string(MAX_LAUNCH_PAYLOAD, 'a')}, "/"}));
}

}  // namespace
}  // namespace vekora::platform
