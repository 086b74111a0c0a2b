// The key that seals the session token, and where it is kept. Internal to the storage module's
// data protection (data_protection.hpp).
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>

namespace vekora::platform::linux_storage {

inline constexpr std::size_t KEY_BYTES = crypto_secretbox_KEYBYTES;

// 32 random bytes, wiped from memory when they go.
struct Key {
  std::array<unsigned char, KEY_BYTES> bytes{};

  Key() = default;
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }

  static Key random() {
    Key key;
    randombytes_buf(key.bytes.data(), key.bytes.size());
    return key;
  }
  bool operator==(const Key& other) const { return sodium_memcmp(bytes.data(), other.bytes.data(), KEY_BYTES) == 0; }
};

}  // namespace vekora::platform::linux_storage
