// What the page posts to the native side: every text decodes to a call, a refusal or nothing,
// never a crash. A decoded call written back in the page's wire format decodes to the same
// call, and its name, which the bridge's answers repeat, becomes a script string literal that
// reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/page_bridge.hpp"
#include "bridge/page_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora;
  const auto message =
      bridge::decode_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto* call = std::get_if<bridge::PageCall>(&message);
  if (!call) return 0;

  Json again{{"id", call->id}, {"command", call->command}};
  if (const auto* bytes = std::get_if<bridge::RawBytes>(&call->payload)) {
    again["bytes"] = *bytes;
  } else {
    again["args"] = std::get<Json>(call->payload);
  }
  if (bridge::decode_page_message(compact_json(again)) != message) std::abort();

  const std::string literal = bridge::js_string_literal(call->command);
  if (literal.find("\u2028") != std::string::npos || literal.find("\u2029") != std::string::npos)
    std::abort();
  if (Json::parse(literal, nullptr, false) != Json(call->command)) std::abort();
  return 0;
}
