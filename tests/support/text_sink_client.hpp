// The GTK text sink (tests/integration/typing/text_sink.cpp) as a child process talked to
// over pipes: a focused window with a text view that the typed text lands in.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace vekora::test {

class TextSink {
 public:
  // Starts the sink and gives its window the focus. answers_ping false: the window does not
  // offer _NET_WM_PING.
  explicit TextSink(const std::string& program, bool answers_ping = true);
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  unsigned long xid() const { return xid_; }
  // The text view's content, after every X event already sent to the window was handled.
  std::string dump();
  // The text once it equals expected, or what there is after a while.
  std::string wait_for(const std::string& expected);
  void clear();

 private:
  void command(const char* c);

  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  unsigned long xid_ = 0;
};

}  // namespace vekora::test
