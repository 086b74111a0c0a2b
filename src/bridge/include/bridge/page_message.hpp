// What a page posts to the native side: a JSON text, parsed here and never run.
//
// {"id": n, "command": name, "args": {...}} or {"id": n, "command": name, "bytes": [0..255, ...]},
// n an unsigned integer the answer goes back to. A name starting with OPERATION_PREFIX
// (grant.hpp) is a framework operation, which takes named arguments only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/command_call.hpp"
#include "core/json.hpp"

namespace vekora::bridge {

// Not a JSON object, or without an unsigned integer id: there is no one to answer.
struct UnanswerableMessage {
  bool operator==(const UnanswerableMessage&) const = default;
};

// A call that fails with reason before any command or operation sees it.
struct InvalidCall {
  std::uint64_t id = 0;
  std::string reason;
  bool operator==(const InvalidCall&) const = default;
};

struct PageCall {
  std::uint64_t id = 0;
  std::string command;  // as sent, the operation prefix included
  // A command's bytes when sent, else its "args" member as sent (any JSON value), else an empty
  // object. An operation always gets a JSON value: its "args", else an empty object.
  std::variant<Json, RawBytes> payload;
  bool operator==(const PageCall&) const = default;
};

using PageMessage = std::variant<UnanswerableMessage, InvalidCall, PageCall>;

// A message nested deeper than MAX_JSON_DEPTH is an InvalidCall when its id came before the
// fault, and unanswerable otherwise.
PageMessage decode_page_message(std::string_view text);

}  // namespace vekora::bridge
