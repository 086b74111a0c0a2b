// A private PulseAudio server for one test suite, with null sinks whose monitors serve as
// microphones, and the command-line tools to feed them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vekora::test {

class PulseServer {
 public:
  // Starts the server (no modules but its socket) and waits until it answers.
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // "unix:/…/native", as libpulse and $PULSE_SERVER take it.
  const std::string& address() const { return address_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Loads a null sink at this spec ("s16le", "float32le", ...) and makes it the default sink
  // and its monitor the default source.
  void add_default_sink(const std::string& name, std::uint32_t rate, unsigned channels,
                        const std::string& format);
  // Plays a sound file on `sink` and returns when it has been played.
  void play(const std::string& sink, const std::filesystem::path& file) const;
  // Ends the server at once (clients see the connection terminate).
  void kill();

  // Runs a shell command with this server as PULSE_SERVER; fails the test when it fails.
  void run(const std::string& command) const;

 private:
  std::filesystem::path dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// A file made under `dir` by a shell command (sox, espeak-ng) in which "{out}" stands for
// the file's path.
std::filesystem::path make_sound(const std::filesystem::path& dir, const std::string& name,
                                 const std::string& command);

// A sound file's samples, mixed to mono 16-bit at its own rate (through sox).
std::vector<std::int16_t> read_mono_samples(const std::filesystem::path& file, std::uint32_t* rate = nullptr);

}  // namespace vekora::test
