/*
 * Makes minisign key pairs and signatures by running the minisign command through the shell, and
 * base64-encodes bytes with libsodium. make_minisign_key writes the key files and keeps the public
 * file's base64 as the setting; minisign_sign uses that key's secret file and returns the
 * signature text. Any failed command throws runtime_error.
 */
#include "support/minisign_keys.hpp"

#include <sodium.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_home.hpp"

namespace vekora::test {

namespace {

// Each embedded single quote becomes '\'' (close, escaped quote, reopen), so it's turns into
// 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Stdin comes from /dev/null, so a prompting command reads end of input instead of blocking.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

}  // namespace

std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  // The encoded length counts the terminating NUL: 3 bytes give 4 characters plus 1, so 5.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

MinisignTestKey make_minisign_key(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::create_directories(folder);
  MinisignTestKey key;
  key.public_file = folder / (std::string(name) + ".pub");
  key.secret_file = folder / (std::string(name) + ".key");
  // -f overwrites key files left from an earlier run under the same name.
  run("minisign -G -f -W -p " + quoted(key.public_file.string()) + " -s " + quoted(key.secret_file.string()));
  key.setting = base64(read_file(key.public_file));
  return key;
}

std::string minisign_sign(const MinisignTestKey& key, const std::filesystem::path& file, bool legacy,
                          std::string_view trusted_comment) {
  // Any earlier signature at this path is overwritten by the -x output.
  const auto signature = std::filesystem::path(file.string() + ".minisig");
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key.secret_file.string()) + " -x " +
      quoted(signature.string()) + " -t " + quoted(std::string(trusted_comment)) + " -m " +
      quoted(file.string()));
  return read_file(signature);
}

}  // namespace vekora::test
