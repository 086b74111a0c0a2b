// minisign signatures, checked with libsodium. A public key file is an "untrusted comment:"
// line and the base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature file
// is an "untrusted comment:" line, the base64 of the algorithm ("ED": the Ed25519 signature of
// the BLAKE2b-512 digest of the data; "Ed", the legacy form: of the data itself), the key id and
// the 64-byte signature, then a "trusted comment: " line and the base64 of the global signature
// over the signature and the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vekora::services {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Strict standard base64 (padding required, no line breaks or other characters).
Result<std::string> decode_base64(std::string_view text);

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Succeeds only when the key ids match and both the signature of the file's bytes and the
// global signature verify under key. The prehashed form reads the file in pieces, so memory
// stays flat whatever its size; the legacy form signs the data itself and reads it whole.
Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& signature,
                            const MinisignPublicKey& key);

// The key id as minisign prints it ("1DA922ECA4F4B97E").
std::string key_id_text(const MinisignKeyId& id);

}  // namespace vekora::services
