/*
 * Holds this run's session keys in one process-wide record. The keys sit back to back in a single
 * sodium_malloc buffer of count × KEY_BYTES bytes, which is made readable only while recall_keys
 * copies it out. The last failure is stored beside them, and remember_keys or forget_keys clears
 * it. The atomic filled flag lets keys_in_memory answer without taking the mutex.
 */
#include "key_memory.hpp"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace vekora::platform::linux_storage {

namespace {

// The keys behind one mutex, held only to copy them in or out.
struct Kept {
  std::mutex mutex;
  unsigned char* bytes = nullptr;  // sodium_malloc'ed, no access between uses
  std::size_t count = 0;
  std::optional<ProtectionFailure> failure;
  std::atomic<bool> filled{false};
};

Kept& kept() {
  // A function-local static, built on first use in a thread-safe way.
  static Kept k;
  return k;
}

// The caller must hold k.mutex.
void free_locked(Kept& k) {
  if (k.bytes != nullptr) sodium_free(k.bytes);  // wipes them
  k.bytes = nullptr;
  k.count = 0;
  k.filled.store(false);
}

}  // namespace

bool keys_in_memory() { return kept().filled.load(); }

std::vector<Key> recall_keys() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  std::vector<Key> keys(k.count);
  if (k.count == 0) return keys;
  sodium_mprotect_readonly(k.bytes);
  for (std::size_t i = 0; i < k.count; ++i)
    std::memcpy(keys[i].bytes.data(), k.bytes + i * KEY_BYTES, KEY_BYTES);
  sodium_mprotect_noaccess(k.bytes);
  return keys;
}

void remember_keys(const std::vector<Key>& keys) {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  free_locked(k);
  if (keys.empty()) return;
  auto* bytes = static_cast<unsigned char*>(sodium_malloc(keys.size() * KEY_BYTES));
  // The old keys are already freed at this point, so a failed allocation keeps nothing and filled
  // stays false.
  if (bytes == nullptr) return;
  for (std::size_t i = 0; i < keys.size(); ++i)
    std::memcpy(bytes + i * KEY_BYTES, keys[i].bytes.data(), KEY_BYTES);
  sodium_mprotect_noaccess(bytes);
  k.bytes = bytes;
  k.count = keys.size();
  k.failure.reset();
  k.filled.store(true);
}

void forget_keys() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  free_locked(k);
  k.failure.reset();
}

void remember_failure(ProtectionFailure why) {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  k.failure = std::move(why);
}

std::optional<ProtectionFailure> last_failure() {
  Kept& k = kept();
  std::lock_guard lock(k.mutex);
  return k.failure;
}

}  // namespace vekora::platform::linux_storage
