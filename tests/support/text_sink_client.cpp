/*
 * Runs the text sink program with its stdin and stdout on pipes and talks to it through a line
 * protocol. The constructor waits for "ready <xid>" and activates that window. dump, clear and
 * quit are commands written to the sink's stdin; dump and clear then read their answers from its
 * stdout. The destructor sends quit and reaps the child.
 */
#include "support/text_sink_client.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vekora::test {

TextSink::TextSink(const std::string& program, bool answers_ping) {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads commands from the first pipe on fd 0 and answers on the second pipe through fd
  // 1.
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  // The parent's ends are closed in the child, so the child sees end-of-input once the parent
  // closes its writer.
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  char no_ping[] = "--no-ping";
  // When answers_ping is true the null ends argv early, so "--no-ping" is passed only when it is
  // false.
  char* argv[] = {const_cast<char*>(program.c_str()), answers_ping ? nullptr : no_ping, nullptr};
  // posix_spawn does no PATH lookup, so program must be a path.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start the text sink");
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends; otherwise reads from out_ could never reach end-of-file.
  close(to_child[0]);
  close(from_child[1]);
  in_ = fdopen(to_child[1], "w");
  out_ = fdopen(from_child[0], "r");
  // The sink's first line must be "ready" followed by its X window id.
  if (std::fscanf(out_, "ready %lu", &xid_) != 1 || std::fgetc(out_) != '\n') {
    throw std::runtime_error("the text sink did not start");
  }
  const std::string activate = "xdotool windowactivate --sync " + std::to_string(xid_);
  // --sync waits until the window is really active.
  if (std::system(activate.c_str()) != 0) throw std::runtime_error("cannot activate the text sink");
}

TextSink::~TextSink() {
  // quit then closing both streams lets the sink exit, and waitpid reaps it.
  std::fputs("quit\n", in_);
  std::fclose(in_);
  std::fclose(out_);
  int status;
  waitpid(pid_, &status, 0);
}

std::string TextSink::dump() {
  command("dump");
  std::size_t length = 0;
  // The answer is a decimal length and a newline, then exactly that many raw bytes, so the text
  // may hold newlines.
  if (std::fscanf(out_, "%zu", &length) != 1 || std::fgetc(out_) != '\n') throw std::runtime_error("bad dump");
  std::string text(length, '\0');
  if (std::fread(text.data(), 1, length, out_) != length) throw std::runtime_error("short dump");
  return text;
}

std::string TextSink::wait_for(const std::string& expected) {
  std::string text;
  // Up to 60 tries 50 ms apart, about 3 s. The last dump is returned whether or not it matched.
  for (int i = 0; i < 60 && (text = dump()) != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return text;
}

void TextSink::clear() {
  command("clear");
  char ok[8] = {};
  // One answer line is consumed so it does not precede the next dump's length; its content is not
  // checked.
  if (!std::fgets(ok, sizeof ok, out_)) throw std::runtime_error("no answer to clear");
}

void TextSink::command(const char* c) {
  std::fprintf(in_, "%s\n", c);
  // The flush is needed for the sink to see the command before this side waits for an answer.
  std::fflush(in_);
}

}  // namespace vekora::test
