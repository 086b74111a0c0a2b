// Which certificate authorities a TLS client trusts.
#pragma once

#include <filesystem>
#include <optional>

namespace vekora::net {

struct TlsTrust {
  // None: the system's trust store (the platform's default verification). Tests pass a CA
  // of their own here.
  std::optional<std::filesystem::path> ca_file;
};

// The trust store named by SSL_CERT_FILE and SSL_CERT_DIR, the variables OpenSSL's default
// verify paths read (so the WebSocket client already honours them). libcurl reads neither: the
// HTTP client passes these on, so a user behind an inspecting proxy, or a test, names one store
// for both clients. An unset or empty variable, or one naming nothing that exists, names
// nothing.
struct EnvironmentTrustStore {
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> dir;  // OpenSSL's form: folders separated by ":"
};
EnvironmentTrustStore environment_trust_store();

}  // namespace vekora::net
