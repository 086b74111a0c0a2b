/*
 * Checks decode_page_message against a table of message texts. Each text decodes to one of three
 * results: a PageCall with id, command and payload; an InvalidCall that still carries an id, so it
 * can be refused; or an UnanswerableMessage when no id can be read. The results are compared whole
 * with EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include "bridge/page_message.hpp"

namespace vekora::bridge {
namespace {

struct Case {
  const char* text;
  PageMessage expected;
};

TEST(PageMessage, DecodesCallsRefusalsAndMessagesNoOneCanBeAnswered) {
  // Bytes win over args and become the payload. The id accepts up to 2^64 − 1, but 2^64, negative
  // ids, string ids, non-object messages, truncated text and invalid UTF-8 give nothing to answer.
  // A malformed or missing command still has an id, so it is refused.
  const Case cases[] = {
      {R"({"id":7,"command":"save_config","args":{"cfg":{"terms":["베코라"]}}})",
       PageCall{7, "save_config", Json({{"cfg", {{"terms", {"베코라"}}}}})}},
      {R"({"id":1,"command":"get_config"})", PageCall{1, "get_config", Json::object()}},
      {R"({"id":2,"command":"x","args":[1,2]})", PageCall{2, "x", Json({1, 2})}},  // passed on as sent
      {R"({"id":3,"command":"x","bytes":[0,255],"args":{"a":1}})", PageCall{3, "x", RawBytes{0, 255}}},
      {R"({"id":4,"command":"x","bytes":[]})", PageCall{4, "x", RawBytes{}}},
      // Operations take named arguments only: bytes are no reason to refuse them.
      {R"({"id":5,"command":"vekora:window:hide","bytes":"junk"})",
       PageCall{5, "vekora:window:hide", Json::object()}},
      {R"({"id":18446744073709551615,"command":""})", PageCall{18446744073709551615u, "", Json::object()}},
      {R"({"id":6,"command":"x","bytes":[1,256]})",
       InvalidCall{6, "invalid call: bytes must be an array of integers 0 to 255"}},
      {R"({"id":6,"command":"x","bytes":[1.0]})",
       InvalidCall{6, "invalid call: bytes must be an array of integers 0 to 255"}},
      {R"({"id":6,"command":"x","bytes":{"0":1}})",
       InvalidCall{6, "invalid call: bytes must be an array of integers 0 to 255"}},
      {R"({"id":8,"command":["get_config"]})", InvalidCall{8, "invalid call: no command name"}},
      {R"({"id":8})", InvalidCall{8, "invalid call: no command name"}},
      {R"({"id":-1,"command":"x"})", UnanswerableMessage{}},
      {R"({"id":18446744073709551616,"command":"x"})", UnanswerableMessage{}},
      {R"({"id":"1","command":"x"})", UnanswerableMessage{}},
      {R"([{"id":1,"command":"x"}])", UnanswerableMessage{}},
      {R"({"id":1,"command":"x")", UnanswerableMessage{}},
      {"{\"id\":1,\"command\":\"\xff\"}", UnanswerableMessage{}},  // not UTF-8
      {"", UnanswerableMessage{}},
  };
  // The text is streamed with each failure, so the failing case can be found.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(decode_page_message(text), expected) << text;
  }
}

}  // namespace
}  // namespace vekora::bridge
