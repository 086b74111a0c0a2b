// One running copy per user: a lock file held with flock, and beside it a Unix socket on
// which the running copy takes the launches handed over by later copies: one message each
// (launch_message.hpp), answered with one byte once the running copy has taken it.
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/launch_message.hpp"
#include "platform/desktop/single_instance.hpp"

namespace vekora::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char ACK = 'A';
// How long the running copy waits for a connected launch to finish its message.
constexpr guint RECEIVE_LIMIT_MS = 10'000;
constexpr guint ACCEPT_RETRY_MS = 100;
// Between attempts while the running copy holds the lock but doesn't listen yet.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(20);

std::string system_text(int error) { return std::strerror(error); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::optional<uid_t> peer_uid(int fd, pid_t* pid = nullptr) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  if (pid != nullptr) *pid = cred.pid;
  return cred.uid;
}

// The folder for the lock and the socket: the user's runtime folder when it is private to
// them, else /tmp/<identifier>-<uid>, made private. A folder that another user owns or may
// write to is refused, so no one else can stand in for the running copy.
Result<std::filesystem::path> instance_folder(const std::string& identifier) {
  const uid_t uid = getuid();
  struct stat st {};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0) {
      return std::filesystem::path(runtime);
    }
  }
  const std::string folder = "/tmp/" + identifier + "-" + std::to_string(uid);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(Error("cannot create the folder `" + folder + "`: " + system_text(errno)));
  }
  if (lstat(folder.c_str(), &st) != 0) {
    return fail(Error("cannot inspect the folder `" + folder + "`: " + system_text(errno)));
  }
  if (!S_ISDIR(st.st_mode)) return fail(Error("`" + folder + "` is not a folder"));
  if (st.st_uid != uid) return fail(Error("the folder `" + folder + "` belongs to another user"));
  if ((st.st_mode & 022) != 0) return fail(Error("the folder `" + folder + "` is writable by other users"));
  return std::filesystem::path(folder);
}

bool valid_identifier(std::string_view id) {
  if (id.empty() || id.front() == '.' || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Waits until fd is ready for events or the deadline passes; false on time-out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next call reports the error
  }
}

enum class Attempt { Done, NotListening };

// One try at handing the launch to the copy listening on socket_path.
Result<Attempt> hand_over(const std::string& socket_path, const std::string& message,
                          Clock::time_point deadline, std::chrono::milliseconds limit) {
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(Error("cannot create a socket: " + system_text(errno)));
  const sockaddr_un address = socket_address(socket_path);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Not there yet, gone, or with a full queue: the lock's holder is starting or busy.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return Attempt::NotListening;
    return fail(Error("cannot connect to the running copy at `" + socket_path + "`: " + system_text(errno)));
  }
  pid_t pid = 0;
  if (peer_uid(fd.get(), &pid) != getuid()) {
    return fail(Error("the socket `" + socket_path + "` is served by another user's program"));
  }
  const auto timed_out = [&] {
    return fail(Error("the running copy (process " + std::to_string(pid) +
                      ") did not take this launch within " + std::to_string(limit.count()) + " ms"));
  };
  std::string_view rest = message;
  while (!rest.empty()) {
    if (!wait_for(fd.get(), POLLOUT, deadline)) return timed_out();
    const ssize_t n = send(fd.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) return fail(Error("cannot send the launch to the running copy: " + system_text(errno)));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  while (true) {
    if (!wait_for(fd.get(), POLLIN, deadline)) return timed_out();
    char answer = 0;
    const ssize_t n = recv(fd.get(), &answer, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 1 && answer == ACK) return Attempt::Done;
    return fail(Error("the running copy closed the connection without taking this launch"));
  }
}

class SocketGuard final : public SingleInstanceGuard {
 public:
  SocketGuard(Fd lock, Fd listener, std::string socket_path)
      : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {}

  ~SocketGuard() override {
    connections_.clear();
    if (watch_ != 0) g_source_remove(watch_);
    if (retry_ != 0) g_source_remove(retry_);
    // Still holding the lock, so no newer copy's socket is removed.
    unlink(socket_path_.c_str());
  }

  Status listen(Handler handler) override {
    if (watch_ != 0 || retry_ != 0) return fail(Error("the running copy already takes hand-overs"));
    handler_ = std::move(handler);
    watch_ = g_unix_fd_add(listener_.get(), G_IO_IN, &SocketGuard::on_incoming, this);
    return {};
  }

 private:
  struct Connection {
    SocketGuard* owner = nullptr;
    Fd fd;
    std::string received;
    guint watch = 0;
    guint timer = 0;
    ~Connection() {
      if (watch != 0) g_source_remove(watch);
      if (timer != 0) g_source_remove(timer);
    }
  };
  using Connections = std::list<Connection>;

  static gboolean on_incoming(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<SocketGuard*>(data);
    while (true) {
      Fd fd(accept4(self->listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd && (errno == EINTR || errno == ECONNABORTED)) continue;
      if (!fd && (errno == EMFILE || errno == ENFILE)) {
        // Out of descriptors: the launch waits in the listen queue. The listener stays
        // readable, so watching it again at once would spin; look again in a while.
        self->watch_ = 0;
        self->retry_ = g_timeout_add(ACCEPT_RETRY_MS, &SocketGuard::on_accept_retry, self);
        return G_SOURCE_REMOVE;
      }
      if (!fd) break;                                // EAGAIN: all taken
      if (peer_uid(fd.get()) != getuid()) continue;  // only this user's launches
      Connection& c = self->connections_.emplace_back();
      c.owner = self;
      c.fd = std::move(fd);
      c.watch = g_unix_fd_add(c.fd.get(), G_IO_IN, &SocketGuard::on_readable, &c);
      c.timer = g_timeout_add(RECEIVE_LIMIT_MS, &SocketGuard::on_too_slow, &c);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_accept_retry(gpointer data) {
    auto* self = static_cast<SocketGuard*>(data);
    self->retry_ = 0;
    self->watch_ = g_unix_fd_add(self->listener_.get(), G_IO_IN, &SocketGuard::on_incoming, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    SocketGuard* self = c->owner;
    char buffer[4096];
    while (true) {
      const ssize_t n = recv(c->fd.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
      if (n <= 0) break;  // closed early, or failed
      c->received.append(buffer, static_cast<std::size_t>(n));
      auto decoded = decode_launch(c->received);
      if (!decoded) break;
      if (!*decoded) continue;
      Launch launch = std::move(**decoded);
      send(c->fd.get(), &ACK, 1, MSG_NOSIGNAL);
      c->watch = 0;  // this source ends by returning G_SOURCE_REMOVE
      self->drop(c);
      // Copied: the handler may stop the hand-overs.
      const Handler handler = self->handler_;
      if (handler) handler(std::move(launch.args), std::move(launch.cwd));
      return G_SOURCE_REMOVE;
    }
    c->watch = 0;
    self->drop(c);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_too_slow(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->timer = 0;
    c->owner->drop(c);
    return G_SOURCE_REMOVE;
  }

  void drop(Connection* c) {
    connections_.remove_if([c](const Connection& each) { return &each == c; });
  }

  Fd lock_;
  Fd listener_;
  std::string socket_path_;
  guint watch_ = 0;
  guint retry_ = 0;  // while out of descriptors: when to watch the listener again
  Handler handler_;
  Connections connections_;
};

Result<std::unique_ptr<SingleInstanceGuard>> become_running_copy(Fd lock, const std::string& socket_path) {
  // A socket file left by a copy that ended without removing it (the lock is ours now).
  if (unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return fail(Error("cannot remove the old socket `" + socket_path + "`: " + system_text(errno)));
  }
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return fail(Error("cannot create a socket: " + system_text(errno)));
  const sockaddr_un address = socket_address(socket_path);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    return fail(Error("cannot listen on `" + socket_path + "`: " + system_text(errno)));
  }
  return std::unique_ptr<SingleInstanceGuard>(
      std::make_unique<SocketGuard>(std::move(lock), std::move(listener), socket_path));
}

}  // namespace

Result<std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>> acquire_single_instance(
    std::string_view identifier, const std::vector<std::string>& args,
    std::chrono::milliseconds handover_limit) {
  using Outcome = std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>;
  const std::string id(identifier);
  if (!valid_identifier(id)) return fail(Error("the identifier `" + id + "` can't name a lock file"));
  auto folder = instance_folder(id);
  if (!folder) return fail(folder.error().context("cannot set up the single-instance lock"));
  const std::string lock_path = (*folder / (id + ".lock")).string();
  const std::string socket_path = (*folder / (id + ".sock")).string();
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    return fail(Error("the socket path `" + socket_path + "` is too long"));
  }

  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(Error("cannot open the lock file `" + lock_path + "`: " + system_text(errno)));

  std::error_code cwd_error;
  const auto message = encode_launch({args, std::filesystem::current_path(cwd_error).string()});
  if (!message) return fail(message.error());

  const auto deadline = Clock::now() + handover_limit;
  while (true) {
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto guard = become_running_copy(std::move(lock), socket_path);
      if (!guard) return fail(guard.error());
      return Outcome(std::move(*guard));
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return fail(Error("cannot lock `" + lock_path + "`: " + system_text(errno)));
    }
    auto attempt = hand_over(socket_path, *message, deadline, handover_limit);
    if (!attempt) return fail(attempt.error());
    if (*attempt == Attempt::Done) return Outcome(HandedOver{});
    if (Clock::now() + RETRY_PAUSE >= deadline) {
      return fail(Error("the running copy holds its lock but did not take this launch within " +
                        std::to_string(handover_limit.count()) + " ms"));
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
}

}  // namespace vekora::platform
