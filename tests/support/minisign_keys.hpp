// Real minisign keys and signatures for the updater's tests, made with Debian's minisign tool
// in a temporary folder (keys without a password).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vekora::test {

struct MinisignTestKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string setting;  // the public key file in base64, as the program's setting holds it
};

// A new key pair in folder (created when missing), its files named after name.
MinisignTestKey make_minisign_key(const std::filesystem::path& folder, std::string_view name);

// The signature file's text for file: prehashed ("ED"), or the legacy form ("Ed").
std::string minisign_sign(const MinisignTestKey& key, const std::filesystem::path& file, bool legacy = false,
                          std::string_view trusted_comment = "timestamp:1765000000\tfile:vekora");

// Standard base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace vekora::test
