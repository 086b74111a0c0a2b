/*
 * Sets up a throwaway D-Bus session for a test process. The constructor writes a bus config into a
 * fresh temp folder and starts dbus-daemon, reading its address back from a pipe. It makes that
 * address this process's session bus and, unless no keyring is wanted, starts dbus-monitor and
 * gnome-keyring-daemon with their folders inside the temp folder, feeding the daemon a password on
 * its standard input. The other methods reach the keyring through libsecret or raw GDBus calls on
 * that bus, so they work only after the constructor has set DBUS_SESSION_BUS_ADDRESS. The
 * destructor stops the children it started and deletes the folder.
 */
#include "integration/keyring/keyring_session.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

// The process environment, read by environment() to build each child's envp.
extern char** environ;

namespace vekora::test {

namespace {

namespace fs = std::filesystem;

// Value of the xdg:schema attribute that store_item writes and find_items searches on, so both see
// the same items.
constexpr const char* SCHEMA_NAME = "com.zendrocal.vekora.SessionKey";
// Written to gnome-keyring-daemon's standard input at start; unlock() sends the same bytes again.
constexpr const char* PASSWORD = "keyring-test-password";
// Object path of the collection that unlock() asks the daemon to unlock.
constexpr const char* LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login";
// dbus-monitor match rule for every Prompt call on the Secret Service prompt interface, whichever
// client makes it.
constexpr const char* MONITOR_PROMPTS =
    "type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'";
// Path of the marker calls prompts() sends to its own connection; their reply is never used, only
// their appearance in the monitor's log.
constexpr const char* MARK_PATH = "/com/zendrocal/vekora/test/mark";
// Second match rule, catching those marker calls.
constexpr const char* MONITOR_MARKS = "type='method_call',path='/com/zendrocal/vekora/test/mark'";

// A session bus with no service folders: nothing can be started on it.
constexpr std::string_view BUS_CONFIG = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; the pattern string
// is returned either way, with the test marked failed if creation failed.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vekora-keyring.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

// This process's environment without the variables named, with the ones given added.
std::vector<std::string> environment(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    bool dropped = false;
    // A variable is dropped only when it starts with the name followed by '=', so dropping DISPLAY
    // leaves DISPLAY_X in place.
    for (const auto& name : drop) dropped = dropped || var.starts_with(name + "=");
    if (!dropped) env.emplace_back(var);
  }
  // Additions go after the kept entries; the constructor drops each name it adds, so a child sees
  // one value per name.
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

// Starts a program that goes with the test, also when the test crashes: its standard input
// from stdin_fd, its standard output to stdout_fd (each -1 for the log), its errors to log.
pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, int stdin_fd, int stdout_fd,
            const fs::path& log) {
  // The argv and envp pointers point into args and env, which this function takes by value, so
  // they stay valid until exec or return.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  // In the child, PR_SET_PDEATHSIG has the kernel send SIGKILL when the parent dies, so a crashed
  // test leaves no daemon behind.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened for appending, so all children given the same log add to it without overwriting each
    // other.
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // /dev/null becomes standard input when no stdin_fd is given, so a child reading input sees
    // end of file; if exec fails the child exits with 127, the shell's code for a command not
    // found.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : log_fd, 1);
    ::dup2(log_fd, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent gets the child's pid, or -1 if fork failed, which stop() skips.
  return pid;
}

// SIGCONT comes first so that a process paused by hold() can act on SIGTERM. waitpid reaps it, and
// setting pid to -1 makes a second call do nothing.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGCONT);  // a held one too
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// A file that cannot be opened yields an empty string.
std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// g_bus_get_sync returns GLib's shared session connection, made on first use from
// DBUS_SESSION_BUS_ADDRESS, with a reference the caller must drop. It returns null and marks the
// test failed when no bus is reachable.
GDBusConnection* bus() {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    ADD_FAILURE() << "no session bus: " << error->message;
    g_error_free(error);
  }
  return connection;
}

// Asks the bus daemon whether the name has an owner. A failed call counts as not owned, so the
// constructor's wait loop just keeps polling.
bool name_has_owner(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Opens libsecret's service with a transfer session so secrets can be read; returns null and marks
// the test failed when it can't.
SecretService* service() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    ADD_FAILURE() << "no keyring: " << error->message;
    g_error_free(error);
  }
  return service;
}

// The session key's items, with their secrets where unlocked; freed with g_list_free_full.
GList* find_items(SecretService* keyring) {
  // The table owns neither keys nor values, so literals and SCHEMA_NAME go in without copies.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>(SCHEMA_NAME));
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every match, not just the first. LOAD_SECRETS loads secrets of
  // unlocked items only, and without SECRET_SEARCH_UNLOCK no unlock prompt is raised.
  GList* found = secret_service_search_sync(keyring, nullptr, attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            nullptr, &error);
  g_hash_table_unref(attributes);
  // On error the returned list may be null; callers walk it either way, and a null list is simply
  // empty.
  if (error) {
    ADD_FAILURE() << "keyring search failed: " << error->message;
    g_error_free(error);
  }
  return found;
}

}  // namespace

KeyringSession::KeyringSession(Keyring keyring) : dir_(make_temp_dir()) {
  const fs::path log = dir_ / "session.log";
  {
    // The temporary stream is flushed and closed at the end of this statement, before dbus-daemon
    // reads the file.
    std::ofstream(dir_ / "bus.conf") << BUS_CONFIG;
  }
  int address_pipe[2];
  // With O_CLOEXEC, exec drops the child's copies of the pipe ends except the write end dup2 puts
  // on its stdout. So once the parent closes its write end, the read loop sees end of file if the
  // daemon exits.
  if (::pipe2(address_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // --print-address=1 writes the bus address to descriptor 1, the pipe. --nofork keeps the
  // returned pid as the daemon's own, so stop() reaches it.
  bus_pid_ = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork", "--print-address=1"},
                   environment({}, {}), -1, address_pipe[1], log);
  ::close(address_pipe[1]);
  // Read one byte at a time up to the first newline; end of file or an error before any byte
  // leaves the address empty.
  std::string address;
  char c = 0;
  while (::read(address_pipe[0], &c, 1) == 1 && c != '\n') address += c;
  ::close(address_pipe[0]);
  if (address.empty()) {
    ADD_FAILURE() << "dbus-daemon did not start: " << text_of(log);
    return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // DBUS_SESSION_BUS_ADDRESS was just set, so GLib's first session connection is made to the
  // private bus.
  GDBusConnection* connection = bus();
  // With Keyring::None the session is the bus alone, and nothing more is started.
  if (!connection || keyring == Keyring::None) {
    if (connection) g_object_unref(connection);
    return;
  }

  // The keyring's files are the test's: its own data and runtime folders.
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "run");
  // owner_all gives the owner read, write and search rights and nobody else any.
  fs::permissions(dir_ / "run", fs::perms::owner_all);
  int password_pipe[2];
  if (::pipe2(password_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  // What the keyring's clients ask it to prompt for, and the marks prompts() sets between.
  const int monitor_fd =
      ::open((dir_ / "monitor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Output goes to monitor.log, truncated at open; prompts() reads and counts it.
  monitor_pid_ = spawn({"dbus-monitor", "--address", address, MONITOR_PROMPTS, MONITOR_MARKS},
                       environment({}, {}), -1, monitor_fd, log);
  ::close(monitor_fd);
  std::vector<std::string> daemon{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
  // --unlock goes before --components. With it the daemon reads a password from standard input and
  // unlocks the login keyring with it. WithoutDefault leaves it off, so the login keyring is not
  // made.
  if (keyring == Keyring::Unlocked) daemon.insert(daemon.begin() + 2, "--unlock");
  // The daemon gets the private bus and the temp data and runtime folders in place of the
  // caller's, and loses DISPLAY and GNOME_KEYRING_CONTROL. The password pipe's read end becomes
  // its stdin; the parent writes the password and closes the write end, so the password ends at
  // end of input.
  keyring_pid_ =
      spawn(daemon,
            environment({"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                         "GNOME_KEYRING_CONTROL"},
                        {"DBUS_SESSION_BUS_ADDRESS=" + address, "XDG_DATA_HOME=" + (dir_ / "data").string(),
                         "XDG_RUNTIME_DIR=" + (dir_ / "run").string()}),
            password_pipe[0], -1, log);
  ::close(password_pipe[0]);
  (void)!::write(password_pipe[1], PASSWORD, std::char_traits<char>::length(PASSWORD));
  ::close(password_pipe[1]);
  // Polls up to 500 times, 20 ms apart (about 10 seconds), for org.freedesktop.secrets to get an
  // owner.
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    up = name_has_owner(connection, "org.freedesktop.secrets");
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(connection);
  // A failure here does not stop the constructor. The prompts() call after it sends a first
  // marker, so the monitor is known to be watching before any test counts prompts.
  if (!up) ADD_FAILURE() << "gnome-keyring-daemon did not take its name: " << text_of(log);
  (void)prompts();  // the monitor watches from here on
}

// Monitor and keyring go before the bus they use. remove_all takes an error_code, so the
// destructor never throws from it.
KeyringSession::~KeyringSession() {
  stop(monitor_pid_);
  stop(keyring_pid_);
  stop(bus_pid_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// One Item per found item: a missing label becomes an empty string, and a locked item, whose
// secret was not loaded, keeps an empty secret.
std::vector<KeyringSession::Item> KeyringSession::items() const {
  std::vector<Item> items;
  SecretService* keyring = service();
  if (!keyring) return items;
  GList* found = find_items(keyring);
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    gchar* label = secret_item_get_label(item);
    Item entry{label ? label : "", {}};
    g_free(label);
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* secret = secret_value_get(value, &length);
      // Copying by length keeps zero bytes, so secrets need not be text.
      entry.secret.assign(secret, length);
      secret_value_unref(value);
    }
    items.push_back(std::move(entry));
  }
  // The list holds a reference to each item, dropped together with the list.
  g_list_free_full(found, g_object_unref);
  g_object_unref(keyring);
  return items;
}

// Deletes each found item in turn; a failed delete marks the test failed and the loop goes on with
// the rest.
void KeyringSession::remove_items() const {
  SecretService* keyring = service();
  if (!keyring) return;
  GList* found = find_items(keyring);
  for (GList* l = found; l; l = l->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &error)) {
      ADD_FAILURE() << "can't remove a keyring item: " << error->message;
      g_error_free(error);
    }
  }
  g_list_free_full(found, g_object_unref);
  g_object_unref(keyring);
}

// Resolves the default alias to a collection without loading its items, then locks it.
// secret_service_lock_sync returns how many objects it locked, so anything but 1 is a failure.
void KeyringSession::lock() const {
  SecretService* keyring = service();
  if (!keyring) return;
  GError* error = nullptr;
  SecretCollection* login =
      secret_collection_for_alias_sync(keyring, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // A single GList node on the stack holding the collection is all the lock call reads; it needs
  // no freeing.
  GList one{login, nullptr, nullptr};
  if (!login || secret_service_lock_sync(keyring, &one, nullptr, nullptr, &error) != 1) {
    ADD_FAILURE() << "can't lock the keyring" << (error ? std::string(": ") + error->message : std::string());
  }
  // g_clear_error does nothing when no error was set.
  g_clear_error(&error);
  if (login) g_object_unref(login);
  g_object_unref(keyring);
}

void KeyringSession::store_item(const std::string& secret) const {
  // SECRET_SCHEMA_NONE leaves libsecret adding xdg:schema from the schema name, which is what
  // find_items matches; the trailing nullptr in the call ends the empty attribute list.
  const SecretSchema schema = {SCHEMA_NAME, SECRET_SCHEMA_NONE, {{nullptr, {}}}};
  GError* error = nullptr;
  if (!secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "Vekora session key", secret.c_str(),
                                  nullptr, &error, nullptr)) {
    ADD_FAILURE() << "can't store a keyring item: " << (error ? error->message : "");
    g_clear_error(&error);
  }
}

std::size_t KeyringSession::prompts() const {
  // A call of our own after everything the program sent so far: once the monitor shows it, it
  // has shown every earlier prompt too.
  static int marks = 0;
  // The counter is static, so every call in the process uses a new member name and can't match an
  // older mark already in the log.
  const std::string mark = "mark" + std::to_string(++marks);
  GDBusConnection* connection = bus();
  if (!connection) return 0;
  // Sent to this connection's own unique name with a 2 second time-out; the reply or error is
  // ignored, since only the call's passage over the bus matters.
  GVariant* reply = g_dbus_connection_call_sync(connection, g_dbus_connection_get_unique_name(connection),
                                                MARK_PATH, "com.zendrocal.vekora.Test", mark.c_str(), nullptr,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(connection);
  std::string seen;
  // Re-reads the log every 20 ms, up to 250 times (about 5 seconds). The trailing newline keeps
  // mark1 from matching a line for mark10.
  for (int i = 0; i < 250 && seen.find("member=" + mark + "\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = text_of(dir_ / "monitor.log");
  }
  if (seen.find("member=" + mark + "\n") == std::string::npos) ADD_FAILURE() << "the bus monitor fell behind";
  // Counts every Prompt call in the whole log, so the result is a running total since the monitor
  // started, not since the previous call.
  std::size_t count = 0;
  for (auto at = seen.find("member=Prompt\n"); at != std::string::npos;
       at = seen.find("member=Prompt\n", at + 1)) {
    ++count;
  }
  return count;
}

// SIGSTOP can't be caught, so the daemon freezes wherever it is until let_go() sends SIGCONT.
void KeyringSession::hold() const { ::kill(keyring_pid_, SIGSTOP); }

void KeyringSession::let_go() const { ::kill(keyring_pid_, SIGCONT); }

void KeyringSession::unlock() const {
  GDBusConnection* connection = bus();
  if (!connection) return;
  // gnome-keyring's own way to unlock with the password (as its PAM module does); the secret
  // travels in a plain session opened on the same connection.
  GError* error = nullptr;
  // OpenSession with the plain algorithm and an empty input returns a session path under which
  // secrets travel as raw bytes.
  GVariant* opened = g_dbus_connection_call_sync(
      connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (opened) {
    GVariant* output = nullptr;
    const gchar* session = nullptr;
    // &o borrows the path string from opened, so opened is released only after the unlock call has
    // used it.
    g_variant_get(opened, "(v&o)", &output, &session);
    // A Secret struct of session, parameters, value and content type: a plain session has no
    // parameters, and the value is the password without a terminating zero.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, PASSWORD, std::char_traits<char>::length(PASSWORD), 1),
        "text/plain");
    // gnome-keyring's internal unlock by password, with no prompt. An error from this call or from
    // OpenSession lands in error and is reported below.
    GVariant* unlocked = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", LOGIN_COLLECTION, secret), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (unlocked) g_variant_unref(unlocked);
    g_variant_unref(output);
    g_variant_unref(opened);
  }
  if (error) {
    ADD_FAILURE() << "can't unlock the keyring: " << error->message;
    g_error_free(error);
  }
  g_object_unref(connection);
}

}  // namespace vekora::test
