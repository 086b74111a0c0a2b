/*
 * Inspects a tray item over the session bus the way a panel would. call() issues one asynchronous
 * D-Bus call and iterates the default main context until it answers, so the callee may be this
 * same process. TrayOnBus::find lists the unique names owned by a pid and keeps polling each of
 * them for a non-empty dbusmenu layout at the item path derived from the tray id. The found name
 * and path then serve menu reads, clicks and StatusNotifierItem property reads.
 */
#include "support/tray_dbus.hpp"

#include <gio/gio.h>

#include <memory>
#include <optional>

#include "support/glib_wait.hpp"

namespace vekora::test {
namespace {

// Passed to GDBus as each call's own timeout.
constexpr int CALL_TIMEOUT_MS = 5000;

struct VariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantFree>;

Result<GDBusConnection*> session_bus() {
  GError* error = nullptr;
  // The process's shared connection, kept for its life.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    Error failure("cannot connect to the session bus", Error(error != nullptr ? error->message : "unknown"));
    if (error != nullptr) g_error_free(error);
    return fail(std::move(failure));
  }
  return bus;
}

// One method call, answered while the default main context runs (the callee may be this
// very process).
Result<Variant> call(const std::string& destination, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters, const char* reply_type) {
  auto bus = session_bus();
  if (!bus) return fail(bus.error());
  struct Pending {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;
  } pending;
  // GDBus checks the reply against reply_type and fails the call on a mismatch; it consumes the
  // floating parameters.
  g_dbus_connection_call(
      *bus, destination.c_str(), path.c_str(), interface, method, parameters, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
        p->done = true;
      },
      &pending);
  // The call's own time-out ends it; the margin only guards against a stuck main context.
  iterate_main_context_until([&] { return pending.done; }, std::chrono::milliseconds(CALL_TIMEOUT_MS + 2000));
  if (!pending.done) return fail(Error(std::string(method) + " got no answer"));
  // With no reply, call_finish has set pending.error.
  if (pending.reply == nullptr) {
    Error failure(std::string(method) + " failed", Error(pending.error->message));
    g_error_free(pending.error);
    return fail(std::move(failure));
  }
  return Variant(pending.reply);
}

std::string item_path_for(std::string_view tray_id) {
  std::string path = "/org/ayatana/NotificationItem/";
  // For example, "vekora-tray" gives "/org/ayatana/NotificationItem/vekora_tray".
  for (char c : tray_id) path += c == '-' ? '_' : c;
  return path;
}

Result<std::vector<TrayMenuEntry>> read_menu(const std::string& bus_name, const std::string& item_path) {
  // GetLayout from the root (id 0) at full depth (-1) with no property filter; the reply is the
  // revision plus the root's id, properties and children.
  auto reply = call(bus_name, item_path + "/Menu", "com.canonical.dbusmenu", "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!reply) return fail(reply.error());
  GVariant* children = nullptr;
  guint revision = 0;
  gint root_id = 0;
  GVariant* root_properties = nullptr;
  // The @ formats hand out new references, which are released below.
  g_variant_get(reply->get(), "(u(i@a{sv}@av))", &revision, &root_id, &root_properties, &children);
  g_variant_unref(root_properties);
  std::vector<TrayMenuEntry> entries;
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  // Only the root's direct children become entries; deeper levels are skipped.
  while (GVariant* child = g_variant_iter_next_value(&iter)) {
    // Each child is a variant that wraps its own layout tuple.
    GVariant* layout = g_variant_get_variant(child);
    gint id = 0;
    GVariant* properties = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &grandchildren);
    const gchar* label = nullptr;
    TrayMenuEntry entry{id, ""};
    // An entry without a label keeps "".
    if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
    entries.push_back(std::move(entry));
    g_variant_unref(grandchildren);
    g_variant_unref(properties);
    g_variant_unref(layout);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  return entries;
}

// The unique bus names that process pid owns.
Result<std::vector<std::string>> names_of(pid_t pid) {
  auto names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                    nullptr, "(as)");
  if (!names) return fail(names.error());
  std::vector<std::string> owned;
  GVariantIter* iter = nullptr;
  g_variant_get(names->get(), "(as)", &iter);
  const gchar* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) {
    // Only unique names (those starting with ':') identify a connection; well-known names are
    // skipped.
    if (name[0] != ':') continue;
    auto owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    guint owner_pid = 0;
    // A name that vanished after ListNames makes its call fail; it is then just not counted.
    if (owner) g_variant_get(owner->get(), "(u)", &owner_pid);
    if (owner && static_cast<pid_t>(owner_pid) == pid) owned.emplace_back(name);
  }
  g_variant_iter_free(iter);
  return owned;
}

}  // namespace

Result<TrayOnBus> TrayOnBus::find(pid_t pid, std::string_view tray_id, std::chrono::milliseconds limit) {
  const std::string item_path = item_path_for(tray_id);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<Error> last;
  do {
    auto names = names_of(pid);
    // A failure to list names ends the search at once instead of retrying.
    if (!names) return fail(names.error());
    for (const auto& name : *names) {
      // The menu's server answers before the menu's items have reached it: an empty layout
      // is a tray still coming up.
      auto menu = read_menu(name, item_path);
      if (menu && !menu->empty()) return TrayOnBus(name, item_path);
      // The latest reason is kept so a time-out can explain why the last name did not qualify.
      last = menu ? Error("the tray menu has no entries yet") : menu.error();
    }
    // A 50 ms pause that keeps dispatching the main context, so replies and this process's own
    // servers keep running.
    iterate_main_context_until([] { return false; }, std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  Error failure("process " + std::to_string(pid) + " shows no tray item at " + item_path + "/Menu");
  // The last error, if any, is given the summary as its context.
  return fail(last ? last->context(failure.message()) : failure);
}

Result<std::vector<TrayMenuEntry>> TrayOnBus::menu() const { return read_menu(bus_name_, item_path_); }

Status TrayOnBus::click(std::int32_t entry_id) const {
  auto reply = call(bus_name_, item_path_ + "/Menu", "com.canonical.dbusmenu", "Event",
                    g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (!reply) return fail(reply.error());
  return {};
}

Status TrayOnBus::click_label(std::string_view label) const {
  auto entries = menu();
  if (!entries) return fail(entries.error());
  for (const auto& entry : *entries) {
    // The first entry whose label matches exactly is clicked.
    if (entry.label == label) return click(entry.id);
  }
  return fail(Error("the tray menu has no entry `" + std::string(label) + "`"));
}

Result<std::string> TrayOnBus::text_property(std::string_view name) const {
  auto reply = call(bus_name_, item_path_, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", std::string(name).c_str()), "(v)");
  if (!reply) return fail(reply.error());
  // Properties.Get returns a tuple whose one child is the v; unwrapping it gives the value itself.
  Variant value(g_variant_get_child_value(reply->get(), 0));
  Variant inner(g_variant_get_variant(value.get()));
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING)) {
    return fail(Error("the property " + std::string(name) + " is not a text"));
  }
  return std::string(g_variant_get_string(inner.get(), nullptr));
}

}  // namespace vekora::test
