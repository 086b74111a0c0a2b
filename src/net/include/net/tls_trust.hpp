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

}  // namespace vekora::net
