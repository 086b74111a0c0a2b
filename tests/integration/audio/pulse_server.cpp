/*
 * Runs a private PulseAudio daemon for tests in a fresh temporary directory, reachable only
 * through a unix socket with anonymous access. The constructor forks and execs the daemon, then
 * polls `pactl info` until it answers, dumping the daemon's log if it never does. run,
 * add_default_sink and play shell out with PULSE_SERVER pointed at that socket. make_sound and
 * read_mono_samples create and convert sound files with command-line tools. Destruction kills and
 * reaps the daemon and removes its directory.
 */
#include "integration/audio/pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace vekora::test {

namespace {

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vekora-pulse.XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place with the created directory's name. On failure the test is
  // marked failed, but the unrewritten pattern is still returned.
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // Gives the command's exit code, or -1 when the shell did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PulseServer::PulseServer() : dir_(make_temp_dir()), address_("unix:" + (dir_ / "native").string()) {
  const std::string socket_module =
      "module-native-protocol-unix socket=" + (dir_ / "native").string() + " auth-anonymous=1";
  // With no daemonizing, the forked pid is the server itself. Idle exit is turned off, and only
  // the socket module is loaded.
  std::vector<std::string> args = {
      "pulseaudio",        "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
      "--use-pid-file=no", "-L", socket_module};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Off the session bus (the desktop's server holds its name there) and off the display (so
  // it doesn't launch a bus of its own).
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view var(*e);
    if (!var.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !var.starts_with("DISPLAY=")) env.push_back(*e);
  }
  env.push_back(nullptr);
  const std::string log = (dir_ / "pulse.log").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with the test, also when the test crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The daemon's output goes to pulse.log in the test directory, which is read back if it never
    // answers.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execvpe("pulseaudio", argv.data(), env.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "pulseaudio did not start";
    return;
  }
  // Polls up to 200 times, 25 ms apart, for about five seconds in all.
  for (int i = 0; i < 200; ++i) {
    if (shell("PULSE_SERVER=" + address_ + " pactl info >/dev/null 2>&1") == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  std::ifstream log_file(log);
  ADD_FAILURE() << "pulseaudio did not answer: " << std::string(std::istreambuf_iterator<char>(log_file), {});
}

PulseServer::~PulseServer() {
  kill();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void PulseServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Resetting the pid makes a second kill, as in the destructor, a no-op.
  pid_ = -1;
}

void PulseServer::run(const std::string& command) const {
  // A failed command fails the test and returns from run only.
  ASSERT_EQ(shell("PULSE_SERVER=" + address_ + " " + command), 0) << command;
}

void PulseServer::add_default_sink(const std::string& name, std::uint32_t rate, unsigned channels,
                                   const std::string& format) {
  run("pactl load-module module-null-sink sink_name=" + name + " rate=" + std::to_string(rate) +
      " channels=" + std::to_string(channels) + " format=" + format + " >/dev/null");
  run("pactl set-default-sink " + name);
  // The null sink's monitor becomes the default source, so a capture hears whatever is played to
  // the sink.
  run("pactl set-default-source " + name + ".monitor");
}

void PulseServer::play(const std::string& sink, const std::filesystem::path& file) const {
  run("paplay -d " + sink + " '" + file.string() + "'");
}

std::filesystem::path make_sound(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& command) {
  const auto path = dir / name;
  std::string line = command;
  // Only the first {out} is replaced, by the single-quoted output path.
  line.replace(line.find("{out}"), 5, "'" + path.string() + "'");
  EXPECT_EQ(shell(line), 0) << line;
  return path;
}

std::vector<std::int16_t> read_mono_samples(const std::filesystem::path& file, std::uint32_t* rate) {
  const auto raw = file.string() + ".raw";
  // The file is converted to signed 16-bit mono raw data in a sibling .raw file.
  EXPECT_EQ(shell("sox '" + file.string() + "' -t raw -e signed -b 16 -c 1 '" + raw + "'"), 0);
  if (rate) {
    const auto info = file.string() + ".rate";
    EXPECT_EQ(shell("soxi -r '" + file.string() + "' > '" + info + "'"), 0);
    std::ifstream(info) >> *rate;
  }
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two bytes per sample; a trailing odd byte is dropped.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace vekora::test
