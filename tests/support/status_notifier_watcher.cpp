/*
 * Serves a StatusNotifier watcher from a thread of its own, with its own GLib main context and a
 * private session-bus connection. start() launches serve() and blocks on a condition variable
 * until serve reports through finish_start that the name is owned or that a step failed. The D-Bus
 * callbacks run on the serve thread and append registrations to items under the mutex, which
 * registered_items reads from other threads. The destructor quits the loop and joins the thread
 * before State is freed, because serve uses it until it returns.
 */
#include "support/status_notifier_watcher.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace vekora::test {
namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// The introspection data declares a single interface, which is why serve registers interfaces[0].
constexpr const char* WATCHER_XML = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// Shared by the starting thread and the serve thread. mutex guards failure, owned and items.
struct StatusNotifierWatcher::State {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> failure;  // set once starting failed
  bool owned = false;
  std::vector<std::string> items;

  // Runs only after the serve thread has been joined, so nothing still iterates the context.
  ~State() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void finish_start(std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    // Only the first outcome counts. For instance, a name lost after it was acquired changes
    // nothing once owned is set.
    if (owned || failure) return;
    if (error) {
      failure = std::move(error);
    } else {
      owned = true;
    }
    changed.notify_all();
  }

  // The watcher's whole life, on its thread: the name and the object on a private connection.
  void serve() {
    // Made the thread default before the connection is created, so the connection's and the name's
    // callbacks are dispatched here and not on the test's main context.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error);
    g_free(address);
    // Each step runs only if the previous one succeeded, so error holds at most one GError: the
    // first failure.
    GDBusNodeInfo* node = bus == nullptr ? nullptr : g_dbus_node_info_new_for_xml(WATCHER_XML, &error);
    guint object = 0;
    if (node != nullptr) {
      // The table must outlive the registration, hence static; the callbacks get this as their
      // data.
      static const GDBusInterfaceVTable vtable{&State::on_call, &State::on_get_property, nullptr, {}};
      object = g_dbus_connection_register_object(bus, WATCHER_PATH, node->interfaces[0], &vtable, this,
                                                 nullptr, &error);
    }
    guint name = 0;
    if (object != 0) {
      // With DO_NOT_QUEUE, a name already held by someone else reports "lost" at once instead of
      // waiting in the queue.
      name = g_bus_own_name_on_connection(
          bus, WATCHER_NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
          [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->finish_start({}); },
          [](GDBusConnection*, const gchar*, gpointer data) {
            static_cast<State*>(data)->finish_start("the name " + std::string(WATCHER_NAME) + " is taken");
          },
          this, nullptr);
      // Runs until start's failure path or the destructor quits the loop.
      g_main_loop_run(loop);
      // The name is released and the object unregistered while the connection is still open.
      g_bus_unown_name(name);
      g_dbus_connection_unregister_object(bus, object);
    } else {
      // Reached when the address, the connection, the XML or the registration failed; start is
      // woken with that message.
      finish_start(error != nullptr ? error->message : "unknown");
    }
    if (error != nullptr) g_error_free(error);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Lets the sources the connection left behind release what they hold.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  // RegisterStatusNotifierHost and any other method get the same empty reply; only item
  // registrations are recorded.
  static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<State*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // &s borrows the string from parameters, which stays valid for the length of this call.
      g_variant_get(parameters, "(&s)", &service);
      {
        std::lock_guard lock(self->mutex);
        // Recorded exactly as passed, before the expansion below.
        self->items.emplace_back(service);
      }
      // An item may name itself by its object path alone; the watcher then knows it by sender.
      const std::string item = service[0] == '/' ? std::string(sender) + service : std::string(service);
      // A null destination broadcasts the signal to every listener.
      g_dbus_connection_emit_signal(bus, nullptr, WATCHER_PATH, "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()),
                                    nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Any property other than the two answered first falls through to the item list.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<State*>(data);
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // registered_items reads items from another thread, so it is copied under the lock.
    std::lock_guard lock(self->mutex);
    for (const auto& item : self->items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
  }
};

Result<std::unique_ptr<StatusNotifierWatcher>> StatusNotifierWatcher::start() {
  auto state = std::make_unique<State>();
  // The thread holds a raw pointer; State outlives it because every path joins the thread before
  // state is destroyed.
  state->thread = std::thread([s = state.get()] { s->serve(); });
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->owned || state->failure; });
  if (state->failure) {
    // The message is copied while the lock is still held, because failure belongs to the shared
    // state.
    Error failure("the StatusNotifier watcher did not start", Error(*state->failure));
    lock.unlock();
    g_main_loop_quit(state->loop);
    state->thread.join();
    return fail(std::move(failure));
  }
  lock.unlock();
  return std::unique_ptr<StatusNotifierWatcher>(new StatusNotifierWatcher(std::move(state)));
}

StatusNotifierWatcher::StatusNotifierWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Quitting lets serve release the name and close the connection; the join must finish before
// state_ is destroyed.
StatusNotifierWatcher::~StatusNotifierWatcher() {
  g_main_loop_quit(state_->loop);
  state_->thread.join();
}

std::vector<std::string> StatusNotifierWatcher::registered_items() const {
  std::lock_guard lock(state_->mutex);
  return state_->items;
}

}  // namespace vekora::test
