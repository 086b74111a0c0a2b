/*
 * Reads minisign public-key and signature files, then checks a downloaded file against them with
 * libsodium's Ed25519. Each base64 payload starts with a two-byte algorithm tag, then an 8-byte
 * key id, then the key or signature bytes. verify_minisign_file first compares the key ids. It
 * then checks the signature over either the whole file (the "Ed" form) or its 64-byte BLAKE2b
 * digest (the prehashed "ED" form). Last, it checks the global signature over the file signature
 * followed by the trusted comment, so the comment is bound to the key as well.
 */
#include "services/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/storage/file_read.hpp"

namespace vekora::services {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// The prefix includes its trailing space, so what follows it is the comment itself.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

// The lines of a file, each without its "\r\n" or "\n" ending; a final line feed starts no
// further line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text gives no lines. "a\nb\n" gives two lines, because the loop stops once nothing
  // follows the last line feed.
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  // Copies exactly N bytes from the start of bytes. The callers pass fixed-size slices of payloads
  // whose total length they checked first.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

const std::uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return fail(Error("cannot initialise libsodium"));
  // Four base64 characters carry three bytes, and the extra 3 leave room for a final group. For
  // example, 56 characters reserve 45 bytes, and length then trims the string to the decoded 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Uses the standard alphabet and ignores no characters, so a stray space or line break inside
  // the text makes it invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return fail(Error("not valid base64"));
  }
  out.resize(length);
  return out;
}

std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // minisign prints the id as a little-endian number, in hexadecimal without leading zeros.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    text += digits[*it >> 4];
    text += digits[*it & 0xF];
  }
  const auto first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // A key file has exactly a comment line and a payload line. A trailing line feed is accepted
  // because lines_of adds no empty line for it.
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return fail(Error("the update key is not a minisign public key"));
  }
  auto raw = decode_base64(lines[1]);
  // 42 bytes: 2 for the algorithm tag, 8 for the key id and 32 for the Ed25519 key.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) {
    return fail(Error("the update key is not a minisign Ed25519 public key"));
  }
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The lines are the untrusted comment, the signature payload, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX)) {
    return fail(Error("the update's signature is not a minisign signature"));
  }
  auto raw = decode_base64(lines[1]);
  // 74 bytes: 2 for the tag, 8 for the key id and 64 for the signature. "ED" marks the prehashed
  // form and "Ed" the legacy form.
  if (!raw || raw->size() != 74 || !(raw->starts_with("ED") || raw->starts_with("Ed"))) {
    return fail(Error("the update's signature is not a minisign Ed25519 signature"));
  }
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return fail(Error("the update's signature has no valid global signature"));
  }
  MinisignSignature signature;
  signature.prehashed = raw->starts_with("ED");
  copy_into(signature.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  copy_into(signature.global_signature, *global);
  return signature;
}

namespace {

Status check_key(const MinisignSignature& signature, const MinisignPublicKey& key) {
  // Initialises libsodium before either verify call below.
  if (sodium_init() < 0) return fail(Error("cannot initialise libsodium"));
  if (signature.key_id != key.key_id) {
    return fail(Error("the update was signed with another key (" + key_id_text(signature.key_id) +
                      ", expected " + key_id_text(key.key_id) + ")"));
  }
  return {};
}

// signed_bytes: the data itself for the legacy form, its digest for the prehashed one.
Status check_signatures(std::string_view signed_bytes, const MinisignSignature& signature,
                        const MinisignPublicKey& key) {
  // The file signature is checked before the global one, so a download that does not match is
  // reported as such, ahead of any trusted-comment mismatch.
  if (crypto_sign_verify_detached(signature.signature.data(), bytes_of(signed_bytes), signed_bytes.size(),
                                  key.key.data()) != 0) {
    return fail(Error("the update's signature does not match the download"));
  }
  // The global signature covers the 64 signature bytes directly followed by the trusted comment
  // text.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(global_message),
                                  global_message.size(), key.key.data()) != 0) {
    return fail(Error("the update's trusted comment does not match its signature"));
  }
  return {};
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

std::string_view digest_bytes(const Digest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& signature,
                            const MinisignPublicKey& key) {
  if (auto checked = check_key(signature, key); !checked) return checked;
  if (!signature.prehashed) {
    // The legacy form signs the whole file, so the whole file is read into memory.
    auto data = platform::read_whole_file(file);
    if (!data) return fail(Error("cannot read the download", std::move(data).error()));
    return check_signatures(*data, signature, key);
  }
  // The prehashed form streams the file through BLAKE2b in 64 KiB pieces, so memory use stays
  // fixed whatever the file's size.
  std::ifstream in(file, std::ios::binary);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> piece(1 << 16);
  // A short last piece fails read but leaves gcount above zero, so it is still hashed. The next
  // read then yields nothing and the loop ends.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // The end-of-file flag tells a read that reached the end apart from a stream that stopped on an
  // error.
  if (!in.eof()) return fail(Error("cannot read the download"));
  Digest digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_signatures(digest_bytes(digest), signature, key);
}

}  // namespace vekora::services
