// Real programs of every toolkit that typed text lands in, each read back from the program
// itself, on the test desktop: a GTK text view (the text sink), a Qt 5 plain text editor,
// xterm running cat, a Chromium textarea and a Firefox textarea. Starting one gives its
// window the keyboard focus.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vekora::test {

enum class TypingClient { Gtk, Qt, Xterm, Chromium, Firefox };

std::string_view client_name(TypingClient client);

class TypingTarget {
 public:
  virtual ~TypingTarget() = default;
  // What has arrived once it equals expected, or what there is after five seconds.
  virtual std::string wait_for(const std::string& expected) = 0;
  // Empties the text; returns once the program shows it empty.
  virtual void clear() = 0;
};

// Starts the program with its files in work_dir (which must outlive it); throws when it does
// not come up.
std::unique_ptr<TypingTarget> start_typing_target(TypingClient client, const std::filesystem::path& work_dir);

}  // namespace vekora::test
