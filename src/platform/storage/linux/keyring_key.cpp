#include "keyring_key.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace vekora::platform::linux_storage {

namespace {

// A bus answers within milliseconds; this bounds one that hangs (a keyring that the bus is
// still starting, a stuck daemon).
constexpr auto BUS_ANSWER_LIMIT = std::chrono::seconds(5);
// From the moment the keyring may prompt: time for the user to read the prompt and type.
constexpr auto PROMPT_ANSWER_LIMIT = std::chrono::seconds(60);

// No attributes beyond the schema's name, which libsecret adds: one key per user keyring.
const SecretSchema SCHEMA = {"com.zendrocal.vekora.SessionKey", SECRET_SCHEMA_NONE, {{nullptr, {}}}};
constexpr const char* KEY_LABEL = "Vekora session key";
constexpr int BASE64 = sodium_base64_VARIANT_ORIGINAL;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The error's text as the cause of what, the GLib error freed.
Error glib_failure(std::string what, GError* error) {
  Error cause(error != nullptr ? error->message : "unknown error");
  g_clear_error(&error);
  return cause.context(std::move(what));
}

// The attributes an item of the schema is found by: none of our own.
std::unique_ptr<GHashTable, TableUnref> no_attributes() {
  return std::unique_ptr<GHashTable, TableUnref>(g_hash_table_new(g_str_hash, g_str_equal));
}

// What a keyring call's thread and its waiter share.
struct CallState {
  std::mutex mutex;
  std::condition_variable changed;
  bool may_prompt = false;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
};

// Handed to the body of a keyring call.
class Call {
 public:
  explicit Call(std::shared_ptr<CallState> state) : state_(std::move(state)) {}
  GCancellable* cancellable() const { return state_->cancellable.get(); }
  // From here on the keyring may show a prompt: the waiter gives the user longer.
  void may_prompt() {
    std::lock_guard lock(state_->mutex);
    state_->may_prompt = true;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<CallState> state_;
};

// Runs body on a thread of its own and waits for it a bounded time; a body still running then
// is cancelled and left to end by itself (its answer goes nowhere).
template <class R>
R bounded(std::function<R(Call&)> body) {
  struct Shared : CallState {
    std::optional<R> answer;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, body = std::move(body)] {
      Call call(shared);
      R answer = body(call);
      std::lock_guard lock(shared->mutex);
      shared->answer.emplace(std::move(answer));
      shared->changed.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("can't start a thread to ask the keyring"));
  }
  std::unique_lock lock(shared->mutex);
  const auto answered = [&] { return shared->answer.has_value(); };
  shared->changed.wait_for(lock, BUS_ANSWER_LIMIT, [&] { return answered() || shared->may_prompt; });
  if (!answered() && shared->may_prompt) shared->changed.wait_for(lock, PROMPT_ANSWER_LIMIT, answered);
  if (answered()) return std::move(*shared->answer);
  lock.unlock();
  g_cancellable_cancel(shared->cancellable.get());
  return fail(Error("the keyring did not answer in time"));
}

constexpr const char* SECRET_SERVICE_NAME = "org.freedesktop.secrets";

// One of the bus's own methods; none when it fails.
GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* answer,
                  GCancellable* cancellable) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, arguments, G_VARIANT_TYPE(answer), G_DBUS_CALL_FLAGS_NONE, -1,
                                     cancellable, nullptr);
}

// Whether someone owns the Secret Service's name or the bus can start an owner. Asking the bus
// takes a fraction of a millisecond, libsecret's failing attempt several: every use of the key
// in a session without a keyring would pay it. A bus that doesn't say is left to libsecret.
bool bus_offers_secret_service(GDBusConnection* bus, GCancellable* cancellable) {
  if (GVariant* owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", SECRET_SERVICE_NAME), "(b)", cancellable)) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) return true;
  } else {
    return true;
  }
  GVariant* names = ask_bus(bus, "ListActivatableNames", nullptr, "(as)", cancellable);
  if (names == nullptr) return true;
  const gchar** listed = nullptr;
  g_variant_get(names, "(^a&s)", &listed);
  bool activatable = false;
  for (const gchar** name = listed; name != nullptr && *name != nullptr; ++name) {
    activatable = activatable || g_strcmp0(*name, SECRET_SERVICE_NAME) == 0;
  }
  g_free(listed);
  g_variant_unref(names);
  return activatable;
}

// The Secret Service, or none when this session has none: no session bus, or a bus on which
// nobody owns the name and no service file can start an owner (the bus says so at once).
Result<GObjectPtr<SecretService>> secret_service(GCancellable* cancellable) {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error));
  if (!bus) {
    g_clear_error(&error);
    return GObjectPtr<SecretService>();
  }
  if (!bus_offers_secret_service(bus.get(), cancellable)) return GObjectPtr<SecretService>();
  GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
  if (service) return service;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    g_clear_error(&error);
    return GObjectPtr<SecretService>();
  }
  return fail(glib_failure("can't open a session with the keyring", error));
}

// The key from its stored text: base64, as the keyring's own tools show it. None when the
// item holds something else.
std::optional<Key> decode_key(SecretValue* value) {
  gsize length = 0;
  const gchar* text = secret_value_get(value, &length);
  Key key;
  std::size_t decoded = 0;
  if (sodium_base642bin(key.bytes.data(), key.bytes.size(), text, length, nullptr, &decoded, nullptr, BASE64) != 0 ||
      decoded != KEY_BYTES) {
    return std::nullopt;
  }
  return key;
}

Result<KeyringAnswer> read_in(Call& call, KeyringPrompt prompt) {
  auto service = secret_service(call.cancellable());
  if (!service) return fail(std::move(service).error());
  if (!*service) return KeyringAnswer{};

  GError* error = nullptr;
  // Locked items are found too (their secrets not loaded): they are unlocked below, since
  // only a use that needs the key gets here.
  std::unique_ptr<GList, ItemListFree> found(secret_service_search_sync(
      service->get(), &SCHEMA, no_attributes().get(), SECRET_SEARCH_LOAD_SECRETS, call.cancellable(), &error));
  if (error != nullptr) return fail(glib_failure("can't search the keyring", error));
  if (!found) return KeyringAnswer{KeyringHolds::Nothing, {}, {}};

  auto* item = static_cast<SecretItem*>(found->data);
  if (secret_item_get_locked(item)) {
    if (prompt == KeyringPrompt::Never) return fail(Error("the keyring is locked"));
    call.may_prompt();
    GList one{item, nullptr, nullptr};
    const gint unlocked = secret_service_unlock_sync(service->get(), &one, call.cancellable(), nullptr, &error);
    if (error != nullptr) return fail(glib_failure("can't unlock the keyring", error));
    if (unlocked == 0) return fail(Error("the keyring stayed locked"));
  }
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
  if (!value) {
    if (!secret_item_load_secret_sync(item, call.cancellable(), &error))
      return fail(glib_failure("can't read the key from the keyring", error));
    value.reset(secret_item_get_secret(item));
    if (!value) return fail(Error("the keyring gave no key"));
  }
  auto key = decode_key(value.get());
  if (!key) {
    return KeyringAnswer{
        KeyringHolds::Damaged,
        {},
        "the keyring's item \"" + std::string(KEY_LABEL) + "\" holds no key of the right form"};
  }
  return KeyringAnswer{KeyringHolds::TheKey, *key, {}};
}

// Whether the default collection takes an item without a prompt: it exists and is unlocked.
Status default_collection_open(SecretService* service, GCancellable* cancellable) {
  GError* error = nullptr;
  GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error));
  if (error != nullptr) return fail(glib_failure("can't find the default keyring", error));
  if (!collection) return fail(Error("the desktop has no default keyring yet"));
  if (secret_collection_get_locked(collection.get())) return fail(Error("the default keyring is locked"));
  return {};
}

Status store_in(Call& call, const Key& key, KeyringPrompt prompt) {
  auto service = secret_service(call.cancellable());
  if (!service) return fail(std::move(service).error());
  if (!*service) return fail(Error("no keyring runs in this session"));
  if (prompt == KeyringPrompt::Never) {
    if (auto open = default_collection_open(service->get(), call.cancellable()); !open) return open;
  }

  std::array<char, sodium_base64_ENCODED_LEN(KEY_BYTES, BASE64)> text{};
  sodium_bin2base64(text.data(), text.size(), key.bytes.data(), key.bytes.size(), BASE64);
  // libsecret copies the text into memory of its own that it wipes.
  std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(text.data(), -1, "text/plain"));
  sodium_memzero(text.data(), text.size());

  // The default collection may have to be unlocked, or made, first.
  if (prompt == KeyringPrompt::Allowed) call.may_prompt();
  GError* error = nullptr;
  if (!secret_service_store_sync(service->get(), &SCHEMA, no_attributes().get(), SECRET_COLLECTION_DEFAULT, KEY_LABEL,
                                 value.get(), call.cancellable(), &error)) {
    return fail(glib_failure("the keyring did not keep the key", error));
  }
  return {};
}

}  // namespace

Result<KeyringAnswer> read_keyring_key(KeyringPrompt prompt) {
  return bounded<Result<KeyringAnswer>>([prompt](Call& call) { return read_in(call, prompt); });
}

Status store_keyring_key(const Key& key, KeyringPrompt prompt) {
  return bounded<Status>([key, prompt](Call& call) { return store_in(call, key, prompt); });
}

}  // namespace vekora::platform::linux_storage
