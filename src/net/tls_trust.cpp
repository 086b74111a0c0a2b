#include "net/tls_trust.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace vekora::net {

namespace {

std::optional<std::filesystem::path> existing_file(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // OpenSSL passes over a store that isn't there; libcurl would fail every request on it.
  std::error_code ec;
  if (!std::filesystem::exists(value, ec)) return std::nullopt;
  return std::filesystem::path(value);
}

// The folders of a ":"-separated list that exist, in the same form.
std::optional<std::filesystem::path> existing_folders(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string kept;
  std::string_view rest(value);
  while (!rest.empty()) {
    const auto end = rest.find(':');
    const std::string folder(rest.substr(0, end));
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec))
      kept += (kept.empty() ? "" : ":") + folder;
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  if (kept.empty()) return std::nullopt;
  return std::filesystem::path(kept);
}

}  // namespace

EnvironmentTrustStore environment_trust_store() {
  return {existing_file("SSL_CERT_FILE"), existing_folders("SSL_CERT_DIR")};
}

}  // namespace vekora::net
