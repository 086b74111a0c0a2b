// The single-instance guard between real processes: the running copy is this test, later
// launches are the single_instance_launch helper.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/single_instance.hpp"
#include "support/glib_wait.hpp"

namespace vekora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id keeps locks and sockets apart between test processes running at once, and the
// name keeps them apart between tests: pid 1234 and "stale" give "vekora-test-si-1234-stale".
std::string test_identifier(std::string_view name) {
  return "vekora-test-si-" + std::to_string(getpid()) + "-" + std::string(name);
}

// A launch of the helper program, run while the test's main context goes on.
class Launch {
 public:
  // The helper runs with its standard error piped, and on_done collects that output and sets
  // done_; on_done runs only while the main context is iterated, which wait and the destructor do.
  Launch(const std::vector<std::string>& args, const std::string& cwd = "/") {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_PIPE);
    g_subprocess_launcher_set_cwd(launcher, cwd.c_str());
    std::vector<const char*> argv{SINGLE_INSTANCE_LAUNCH};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    // A failed spawn is recorded as a test failure and marked done, so wait returns -1 at once and
    // the destructor does not wait.
    if (process_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      done_ = true;
      return;
    }
    // this is the callback's data, so a Launch must stay in place until on_done has run; the
    // destructor makes sure of that.
    g_subprocess_communicate_utf8_async(process_, nullptr, nullptr, &Launch::on_done, this);
  }
  ~Launch() {
    // Kills a helper that is still running, then iterates until on_done has run (up to 10 s), so
    // the callback does not reach a destroyed object.
    if (!done_) g_subprocess_force_exit(process_);
    test::iterate_main_context_until([this] { return done_; }, 10s);
    if (process_ != nullptr) g_object_unref(process_);
  }

  // Waits for the launch to end; its exit code (-1 when it didn't end in time).
  int wait(std::chrono::milliseconds limit = 15s) {
    test::iterate_main_context_until([this] { return done_; }, limit);
    // -1 also when the helper did not exit normally, for example when it was killed by a signal.
    return done_ && g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }
  const std::string& error_output() const { return error_output_; }

 private:
  static void on_done(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Launch*>(data);
    char* err = nullptr;
    // Standard output is not piped, so only the error text is asked for.
    g_subprocess_communicate_utf8_finish(self->process_, result, nullptr, &err, nullptr);
    if (err != nullptr) self->error_output_ = err;
    g_free(err);
    self->done_ = true;
  }

  GSubprocess* process_ = nullptr;
  bool done_ = false;
  std::string error_output_;
};

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Acquires with the default handover limit. The outcome must hold a guard, since no copy runs yet;
// a handover or an error fails the test and returns nullptr, which the callers' ASSERT_TRUE stops
// on.
std::unique_ptr<SingleInstanceGuard> become_running_copy(const std::string& id) {
  auto outcome = acquire_single_instance(id, {"vekora"});
  if (!outcome) {
    ADD_FAILURE() << outcome.error().full_text();
    return nullptr;
  }
  auto* guard = std::get_if<std::unique_ptr<SingleInstanceGuard>>(&*outcome);
  if (guard == nullptr) {
    ADD_FAILURE() << "handed over although no copy runs";
    return nullptr;
  }
  return std::move(*guard);
}

// The guard's socket and lock are looked for in XDG_RUNTIME_DIR.
fs::path runtime_dir() { return std::getenv("XDG_RUNTIME_DIR"); }

TEST(SingleInstance, LaterLaunchesHandTheirArgumentsAndFolderToTheRunningCopy) {
  const std::string id = test_identifier("handover");
  auto guard = become_running_copy(id);
  ASSERT_TRUE(guard);
  std::vector<HandOver> received;
  // Listening starts before any launch; the callback runs on the main context, while the test
  // iterates it.
  ASSERT_TRUE(guard->listen([&](std::vector<std::string> args, std::string cwd) {
    received.push_back({std::move(args), std::move(cwd)});
  }));

  char base[] = "/tmp/vekora-si-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  // A folder name with non-ASCII letters and a space shows the working folder is passed over
  // unchanged.
  const fs::path folder = fs::path(base) / "작업 폴더";
  fs::create_directory(folder);

  // Two at once: each is taken on its own.
  Launch first({id, "--flag", "두 번째 실행", "with space", ""}, folder.string());
  Launch second({id}, "/");
  EXPECT_EQ(first.wait(), 0) << first.error_output();
  EXPECT_EQ(second.wait(), 0) << second.error_output();
  ASSERT_TRUE(test::iterate_main_context_until([&] { return received.size() == 2; }, 5s));

  // The two handovers may arrive in either order, so the first launch is told apart by its four
  // arguments.
  const auto& from_first = received[0].args.size() == 4 ? received[0] : received[1];
  const auto& from_second = &from_first == &received[0] ? received[1] : received[0];
  EXPECT_EQ(from_first.args, (std::vector<std::string>{"--flag", "두 번째 실행", "with space", ""}));
  EXPECT_EQ(from_first.cwd, folder.string());
  EXPECT_TRUE(from_second.args.empty());
  EXPECT_EQ(from_second.cwd, "/");
  fs::remove_all(base);
}

TEST(SingleInstance, MalformedMessagesAreDroppedAndHandOversGoOn) {
  const std::string id = test_identifier("malformed");
  auto guard = become_running_copy(id);
  ASSERT_TRUE(guard);
  int handed = 0;
  ASSERT_TRUE(guard->listen([&](std::vector<std::string>, std::string) { ++handed; }));

  // The socket the guard listens on: <id>.sock in the runtime folder.
  const std::string socket_path = (runtime_dir() / (id + ".sock")).string();
  const std::string messages[] = {
      std::string("\xff\xff\xff\xff", 4),                          // far too long
      std::string("\0\0\0\x08\0\0\0\x05\0\0\0\0", 12),             // five arguments announced, none sent
      std::string("\0\0\0\x08\0\0\0\0\0\0\0\0", 12) + "trailing",  // more than announced
  };
  for (const auto& message : messages) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    // The copy closes the connection without an answer.
    char answer = 0;
    ssize_t n = -1;
    // recv without blocking, tried while the main context runs so the copy, on this same thread,
    // can read and close; it stops on data, end of file or an error other than "would block", and
    // n == 0 is the close without an answer.
    test::iterate_main_context_until(
        [&] {
          n = recv(fd, &answer, 1, MSG_DONTWAIT);
          return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        },
        5s);
    EXPECT_EQ(n, 0);
    close(fd);
  }
  // A real launch after the dropped messages must still be handed over; handed staying at 1 also
  // shows none of those messages reached the callback.
  Launch launch({id, "after"});
  EXPECT_EQ(launch.wait(), 0) << launch.error_output();
  EXPECT_TRUE(test::iterate_main_context_until([&] { return handed == 1; }, 5s));
}

TEST(SingleInstance, ASocketLeftByACrashedCopyIsReplaced) {
  const std::string id = test_identifier("stale");
  const std::string socket_path = (runtime_dir() / (id + ".sock")).string();
  {  // bound and closed without removing the file, as a killed copy leaves it
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(fs::exists(socket_path));
  }
  // Must treat the file left behind as stale and replace it; the handover below only succeeds if
  // the new socket listens.
  auto guard = become_running_copy(id);
  ASSERT_TRUE(guard);
  int handed = 0;
  ASSERT_TRUE(guard->listen([&](std::vector<std::string>, std::string) { ++handed; }));
  Launch launch({id});
  EXPECT_EQ(launch.wait(), 0) << launch.error_output();
  EXPECT_TRUE(test::iterate_main_context_until([&] { return handed == 1; }, 5s));

  // Destroying the guard ends the running copy.
  guard.reset();
  EXPECT_FALSE(fs::exists(socket_path)) << "the running copy removes its socket when it ends";
}

TEST(SingleInstance, ACopyThatHoldsTheLockButNeverAnswersFailsTheLaunchInTime) {
  const std::string id = test_identifier("hung");
  // The launch connects but is never taken, so with --limit-ms=300 it must give up, exit with 1
  // and name the limit.
  auto guard = become_running_copy(id);  // never listens: hung
  ASSERT_TRUE(guard);
  Launch launch({"--limit-ms=300", id});
  EXPECT_EQ(launch.wait(), 1);
  EXPECT_NE(launch.error_output().find("did not take this launch within 300 ms"), std::string::npos)
      << launch.error_output();
}

TEST(SingleInstance, ARestartThroughExecBecomesTheRunningCopyAgain) {
  // The first image holds the guard when it calls exec; the new image must not inherit it.
  Launch launch({"--restart", "--limit-ms=2000", test_identifier("restart")});
  EXPECT_EQ(launch.wait(), 3) << launch.error_output();
}

class ScopedEnv {
 public:
  // Sets the variable, or unsets it when value is empty, and the destructor restores the previous
  // state; name_ is kept as a pointer, so name must outlive the object, as a string literal does.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SingleInstance, TheLockFolderMustBePrivateToTheUser) {
  // XDG_RUNTIME_DIR unset or open to others: the fallback /tmp/<id>-<uid> is used, unless
  // someone else could have put it there.
  char open_folder[] = "/tmp/vekora-si-open-XXXXXX";
  ASSERT_NE(mkdtemp(open_folder), nullptr);
  // mkdtemp makes the folder 0700; 0755 opens it to others, so it must not be used as the lock
  // folder.
  chmod(open_folder, 0755);
  struct Case {
    const char* name;
    bool runtime_dir_set;  // to the folder open to others
    std::function<void(const fs::path& fallback)> prepare;
    const char* error;  // none: a guard in the fallback folder, made private
  };
  const Case cases[] = {
      {"unset", false, [](const fs::path&) {}, nullptr},
      {"open", true, [](const fs::path&) {}, nullptr},
      {"world-writable", true,
       [](const fs::path& f) {
         // chmod sets 0777 exactly, whatever bits the umask took from mkdir's mode.
         mkdir(f.c_str(), 0700);
         chmod(f.c_str(), 0777);
       },
       "is writable by other users"},
      {"foreign", false,
       [](const fs::path& f) {
         mkdir(f.c_str(), 0700);
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
      {"symlink", false, [&](const fs::path& f) { ASSERT_EQ(symlink(open_folder, f.c_str()), 0); },
       "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The other cases still run without root.
    if (std::string_view(c.name) == "foreign" && getuid() != 0) continue;  // chown needs root
    const std::string id = test_identifier(c.name);
    // The fallback the guard is expected to use, /tmp/<id>-<uid>, e.g.
    // /tmp/vekora-test-si-1234-unset-1000 for uid 1000.
    const fs::path fallback = "/tmp/" + id + "-" + std::to_string(getuid());
    ScopedEnv env("XDG_RUNTIME_DIR",
                  c.runtime_dir_set ? std::optional<std::string>(open_folder) : std::nullopt);
    c.prepare(fallback);
    auto outcome = acquire_single_instance(id, {});
    if (c.error == nullptr) {
      ASSERT_TRUE(outcome) << outcome.error().full_text();
      EXPECT_TRUE(fs::exists(fallback / (id + ".lock")));
      struct stat st {};
      // lstat, so a symlink at the fallback is judged itself and not followed; 0700 shows the
      // guard made the folder private.
      lstat(fallback.c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // The lock file must not appear in the folder open to others.
      EXPECT_FALSE(fs::exists(fs::path(open_folder) / (id + ".lock")));
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_NE(outcome.error().full_text().find(c.error), std::string::npos) << outcome.error().full_text();
    }
    // Removed in each case, so no case's fallback folder is seen by another run.
    fs::remove_all(fallback);
  }
  fs::remove_all(open_folder);
}

}  // namespace
}  // namespace vekora::platform
