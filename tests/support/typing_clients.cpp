/*
 * Starts real GUI programs on the X desktop and reads back the text typed into them, each behind
 * the TypingTarget interface. The Qt, Chromium and Firefox clients are spawned as a Child, found
 * in the window manager's client list by a "sink:" title, given the focus with xdotool, and read
 * by percent-decoding the text their window title carries. The xterm client runs cat into a file
 * that is reread, and the GTK client hands both calls to TextSink. Every read polls for up to five
 * seconds until it equals the expected text and otherwise returns the last value seen.
 */
#include "support/typing_clients.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/text_sink_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Passed to posix_spawnp so each child inherits this process's environment, including the
// variables that tell it which display and session to use.
extern char** environ;

namespace vekora::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A program started in a process group of its own, ended with the whole group.
class Child {
 public:
  // The argv pointers point into args, which stays alive for the whole constructor, so they are
  // valid for the posix_spawnp call; the array ends with the nullptr that exec requires.
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With POSIX_SPAWN_SETPGROUP and group 0 the child becomes leader of a new group whose id is
    // its pid, so kill(-pid_) later reaches it and every process it starts, such as browser
    // helpers.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr of the child go to /dev/null; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp searches PATH for argv[0]; on failure pid_ goes back to 0, so started() is
    // false and the destructor sends nothing.
    if (posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (pid_ <= 0) return;
    // SIGTERM goes to the whole process group, then only the leader is reaped; waitpid blocks
    // until it has exited.
    kill(-pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// Turns each "%XX" into the byte with that hex value and copies every other character. Example:
// "a%20b" reads '%' at i = 1, decodes "20" to a space, skips to i = 3 and then copies 'b', giving
// "a b". A '%' with fewer than two characters after it is copied as it is.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class Desktop {
 public:
  // The display comes from the DISPLAY variable. The error handler replaces Xlib's default for the
  // whole process; returning 0 means an error is ignored rather than ending the program.
  Desktop() : display_(XOpenDisplay(nullptr)) {
    // Windows come and go while a browser starts: a title read from one that went is empty.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Desktop() { XCloseDisplay(display_); }

  // Prefers _NET_WM_NAME read as UTF8_STRING (the length argument counts 32-bit units, so up to 1
  // << 16 of them) and falls back to the legacy name from XFetchName; a window with neither gives
  // an empty string.
  std::string title(Window w) {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, name, 0, 1 << 16, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      // For the 8-bit UTF8_STRING property, count is the number of bytes returned.
      out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    } else if (char* old = nullptr; XFetchName(display_, w, &old) && old) {
      out = old;
      XFree(old);
    }
    return out;
  }

  // The managed window whose title contains part, waited for.
  Window find(const std::string& part, std::chrono::seconds patience = 60s) {
    // Rereads _NET_CLIENT_LIST from the root window every 100 ms, so windows mapped after the call
    // started are seen too; after patience runs out it returns None.
    const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    for (const auto deadline = Clock::now() + patience; Clock::now() < deadline;) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 4096, False, XA_WINDOW, &type,
                             &format, &count, &after, &data) == Success &&
          data) {
        const auto* windows = reinterpret_cast<Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
          if (title(windows[i]).find(part) != std::string::npos) {
            // The id is copied out before XFree releases the array it was read from.
            const Window found = windows[i];
            XFree(data);
            return found;
          }
        }
        XFree(data);
      }
      std::this_thread::sleep_for(100ms);
    }
    return None;
  }

 private:
  Display* display_;
};

// xdotool prints the focused window's id in decimal; 0 means xdotool failed or printed no number.
unsigned long active_window() {
  FILE* out = popen("xdotool getactivewindow 2>/dev/null", "r");
  unsigned long window = 0;
  if (out) {
    if (std::fscanf(out, "%lu", &window) != 1) window = 0;
    pclose(out);
  }
  return window;
}

// Gives window the focus. A window that has just been listed may not be fully managed yet
// (the window manager refuses to activate it), so this tries again until it holds the focus.
bool activate(unsigned long window) {
  // --sync waits until xdotool sees the window active, but success is only accepted once
  // active_window() reports the same id, for up to 20 seconds in total.
  const std::string command = "xdotool windowactivate --sync " + std::to_string(window) + " >/dev/null 2>&1";
  for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline;) {
    if (std::system(command.c_str()) == 0 && active_window() == window) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Calls read at least once and again every 20 ms until it returns expected or five seconds pass.
// The last value read is returned either way, so a caller's failed comparison shows what did
// arrive.
template <class Read>
std::string poll(const std::string& expected, Read read) {
  std::string got;
  for (const auto deadline = Clock::now() + 5s; (got = read()) != expected && Clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  return got;
}

class GtkClient final : public TypingTarget {
 public:
  // Waiting and clearing are left entirely to TextSink, built from the TYPING_TEXT_SINK_PATH
  // setting.
  GtkClient() : sink_(TYPING_TEXT_SINK_PATH) {}
  std::string wait_for(const std::string& expected) override { return sink_.wait_for(expected); }
  void clear() override { sink_.clear(); }

 private:
  test::TextSink sink_;
};

// A program that mirrors its text into its window title as "sink:{percent-encoded}:end".
class TitleClient final : public TypingTarget {
 public:
  // args is copied into child_ because the error message still needs it. If the constructor
  // throws, the already built child_ is destroyed during unwinding, which ends its process group.
  explicit TitleClient(std::vector<std::string> args) : child_(args) {
    if (!child_.started()) throw std::runtime_error("cannot start " + args.front());
    window_ = desktop_.find("sink:");
    if (window_ == None || !activate(window_)) throw std::runtime_error("no window to type into");
    std::this_thread::sleep_for(500ms);  // the page's textarea takes the focus on load
  }
  std::string wait_for(const std::string& expected) override {
    return poll(expected, [&] { return text(); });
  }
  void clear() override {
    // Sends Escape to the focused window and counts on the program emptying its text then; the
    // call returns once the title shows empty text or five seconds pass.
    std::system("xdotool key Escape");
    poll("", [&] { return text(); });
  }

 private:
  // Takes what lies between the first "sink:" and the last ":end". Example: "sink:a%20b:end" gives
  // begin 0 and end 10, so 5 characters from offset 5, "a%20b", decode to "a b". A title without
  // both markers in order is returned wrapped in a note, so a failed wait shows the raw title.
  std::string text() {
    const std::string t = desktop_.title(window_);
    const auto begin = t.find("sink:"), end = t.rfind(":end");
    if (begin == t.npos || end == t.npos || end < begin + 5) return "(unreadable title: " + t + ")";
    return percent_decoded(std::string_view(t).substr(begin + 5, end - begin - 5));
  }

  // Members are built in declaration order, so the program is spawned before the display is
  // opened; on destruction the display closes first and the process group is killed last.
  Child child_;
  Desktop desktop_;
  Window window_ = None;
};

// xterm running cat, which appends what it reads to a file.
class TerminalClient final : public TypingTarget {
 public:
  // The file path is single-quoted inside the sh -c command, and exec makes cat replace the shell;
  // -T gives the window the title that find() then looks for.
  explicit TerminalClient(const fs::path& file)
      : file_(file),
        child_({"xterm", "-en", "UTF-8", "-T", "vekora-terminal-sink", "-e", "sh", "-c",
                "exec cat >> '" + file.string() + "'"}) {
    window_ = desktop_.find("vekora-terminal-sink");
    if (window_ == None || !activate(window_)) throw std::runtime_error("no terminal to type into");
  }
  std::string wait_for(const std::string& expected) override {
    return poll(expected, [&] {
      // The whole file is reread in binary on each poll; a file that cannot be opened reads as an
      // empty string.
      std::ifstream in(file_, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    });
  }
  // cat opened the file with >>, so after truncation its next writes land at the new end, offset
  // 0.
  void clear() override { fs::resize_file(file_, 0); }

 private:
  fs::path file_;
  Child child_;
  Desktop desktop_;
  Window window_ = None;
};

}  // namespace

// Readable names for test output; "?" only comes back for a value outside the enumerators.
std::string_view client_name(TypingClient client) {
  switch (client) {
    case TypingClient::Gtk:
      return "GTK text view";
    case TypingClient::Qt:
      return "Qt 5 QPlainTextEdit";
    case TypingClient::Xterm:
      return "xterm running cat";
    case TypingClient::Chromium:
      return "Chromium textarea";
    case TypingClient::Firefox:
      return "Firefox textarea";
  }
  return "?";
}

std::unique_ptr<TypingTarget> start_typing_target(TypingClient client, const fs::path& work_dir) {
  const fs::path clients = TYPING_CLIENTS_DIR;
  const std::string page = "file://" + (clients / "sink.html").string();
  switch (client) {
    case TypingClient::Gtk:
      return std::make_unique<GtkClient>();
    case TypingClient::Qt:
      return std::make_unique<TitleClient>(
          std::vector<std::string>{"/usr/bin/python3", clients / "qt_sink.py"});
    case TypingClient::Xterm:
      return std::make_unique<TerminalClient>(work_dir / "typed");
    case TypingClient::Chromium:
      // --app shows the page in a window of its own, and the profile in work_dir keeps the run
      // apart from any other Chromium profile.
      return std::make_unique<TitleClient>(std::vector<std::string>{
          "chromium", "--app=" + page, "--no-sandbox", "--user-data-dir=" + (work_dir / "chromium").string(),
          "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
          "--disable-sync", "--password-store=basic"});
    case TypingClient::Firefox: {
      const fs::path profile = work_dir / "firefox";
      // The profile folder must exist before user.js is written, since std::ofstream does not
      // create directories.
      fs::create_directories(profile);
      // No first-run pages, default-browser question or update check in front of the page.
      std::ofstream(profile / "user.js") << R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("network.connectivity-service.enabled", false);
)";
      // --no-remote and --new-instance keep this start from handing the page to a Firefox already
      // running.
      return std::make_unique<TitleClient>(std::vector<std::string>{
          "firefox-esr", "--no-remote", "--new-instance", "--profile", profile, page});
    }
  }
  // Reached only for a value outside the enumerators.
  throw std::logic_error("unknown client");
}

}  // namespace vekora::test
