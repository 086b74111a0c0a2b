#include "bridge/page_message.hpp"

#include <optional>
#include <utility>

#include "bridge/grant.hpp"

namespace vekora::bridge {
namespace {

// Non-const: the decoded call takes its name and arguments out of the parsed message.
Json* member(Json& message, const char* key) {
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

// Raw bytes sent as a JSON array of integers 0..255.
std::optional<RawBytes> read_bytes(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  RawBytes bytes;
  bytes.reserve(value.size());
  for (const auto& b : value) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return bytes;
}

// The id of a message that is an object with an unsigned integer "id".
std::optional<std::uint64_t> call_id_of(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

}  // namespace

PageMessage decode_page_message(std::string_view text) {
  Json read_before_fault;
  auto parsed = parse_json(text, &read_before_fault);
  if (!parsed) {
    // Nested too deep: the page's script writes the id first, so the call can still be
    // refused rather than left waiting.
    const auto call_id = call_id_of(read_before_fault);
    if (!call_id) return UnanswerableMessage{};
    return InvalidCall{*call_id, "invalid call: " + parsed.error()};
  }
  Json& message = *parsed;
  const auto id = call_id_of(message);
  if (!id) return UnanswerableMessage{};
  const std::uint64_t call_id = *id;

  Json* command = member(message, "command");
  if (!command || !command->is_string()) return InvalidCall{call_id, "invalid call: no command name"};
  PageCall call{call_id, std::move(command->get_ref<std::string&>()), Json::object()};

  const bool operation = call.command.starts_with(OPERATION_PREFIX);
  if (const Json* bytes = member(message, "bytes"); bytes && !operation) {
    auto raw = read_bytes(*bytes);
    if (!raw) return InvalidCall{call_id, "invalid call: bytes must be an array of integers 0 to 255"};
    call.payload = std::move(*raw);
  } else if (Json* args = member(message, "args")) {
    call.payload = std::move(*args);
  }
  return call;
}

}  // namespace vekora::bridge
