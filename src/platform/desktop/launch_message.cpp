/*
 * Frames a launch (its arguments and working folder) as one length-prefixed byte message and reads
 * it back. Every number is a 4-byte big-endian unsigned value: first the payload length, then the
 * argument count, then each argument and finally the folder, each written as its length followed
 * by its bytes. encode_launch measures the whole payload before writing, so the total can be
 * checked against MAX_LAUNCH_PAYLOAD. decode_launch accepts a buffer that may be only partly
 * received and answers "nothing yet" until the announced length has arrived; decode_payload then
 * requires every byte to be used.
 */
#include "platform/desktop/launch_message.hpp"

#include <utility>

namespace vekora::platform {
namespace {

constexpr std::size_t LENGTH_SIZE = 4;

void put_u32(std::string& out, std::uint32_t v) {
  // Most significant byte first; each char cast keeps only the low 8 bits of its shift, so 258
  // becomes 00 00 01 02.
  const char bytes[LENGTH_SIZE] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                                   static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, LENGTH_SIZE);
}

void put_item(std::string& out, std::string_view item) {
  put_u32(out, static_cast<std::uint32_t>(item.size()));
  out += item;
}

std::optional<std::uint32_t> take_u32(std::string_view& in) {
  if (in.size() < LENGTH_SIZE) return std::nullopt;
  // Going through unsigned char first keeps bytes above 0x7F from sign-extending into the upper
  // bits.
  const auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])); };
  const std::uint32_t v = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  in.remove_prefix(LENGTH_SIZE);
  return v;
}

std::optional<std::string> take_item(std::string_view& in) {
  auto size = take_u32(in);
  // A length longer than what remains means the item is cut short or its length is false; either
  // way decoding stops rather than reading past the view.
  if (!size || *size > in.size()) return std::nullopt;
  std::string item(in.substr(0, *size));
  in.remove_prefix(*size);
  return item;
}

std::optional<Launch> decode_payload(std::string_view in) {
  auto count = take_u32(in);
  // Every argument takes at least its length: a larger count is a lie, and reserving for it
  // would let four bytes ask for gigabytes.
  if (!count || *count > in.size() / LENGTH_SIZE) return std::nullopt;
  Launch launch;
  launch.args.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto arg = take_item(in);
    if (!arg) return std::nullopt;
    launch.args.push_back(std::move(*arg));
  }
  auto cwd = take_item(in);
  // Bytes left after the folder make the message malformed, so the payload and its announced
  // length must agree exactly.
  if (!cwd || !in.empty()) return std::nullopt;
  launch.cwd = std::move(*cwd);
  return launch;
}

}  // namespace

Result<std::string> encode_launch(const Launch& launch) {
  // Measured before anything is copied, so an oversized argument can't wrap a length.
  std::size_t size = LENGTH_SIZE + LENGTH_SIZE + launch.cwd.size();
  for (const auto& arg : launch.args) size += LENGTH_SIZE + arg.size();
  if (size > MAX_LAUNCH_PAYLOAD) return fail(Error("the command line is too long to hand over"));
  std::string message;
  message.reserve(LENGTH_SIZE + size);
  // The leading length counts only the payload, not itself; decode_launch compares it with what
  // follows the prefix.
  put_u32(message, static_cast<std::uint32_t>(size));
  put_u32(message, static_cast<std::uint32_t>(launch.args.size()));
  for (const auto& arg : launch.args) put_item(message, arg);
  put_item(message, launch.cwd);
  return message;
}

Result<std::optional<Launch>> decode_launch(std::string_view received) {
  auto size = take_u32(received);
  // Fewer than four bytes is an unfinished message, not an error: the empty optional tells the
  // caller to wait for more.
  if (!size) return std::optional<Launch>();
  if (*size > MAX_LAUNCH_PAYLOAD) {
    return fail(Error("the hand-over announces " + std::to_string(*size) + " bytes, more than " +
                      std::to_string(MAX_LAUNCH_PAYLOAD)));
  }
  // Extra bytes fail at once while too few only wait, so a receiver can call this after each read
  // with everything received so far.
  if (received.size() > *size) return fail(Error("the hand-over goes on past its announced length"));
  if (received.size() < *size) return std::optional<Launch>();
  auto launch = decode_payload(received);
  if (!launch) return fail(Error("the hand-over is malformed"));
  return launch;
}

}  // namespace vekora::platform
