// The application handle: what the program's tasks and commands ask of the desktop.
//
// It stands for the windowing framework: the main loop and its thread, the windows and their
// web views, events to the pages, the tray icon, the global shortcuts, the URL opener, the
// async runtime, and ending or restarting the process. The Linux implementation is GTK with
// WebKitGTK (platform/desktop/linux); the tests use a fake that records what happens
// (tests/support/fake_desktop.hpp).
//
// Every operation may be called from any thread. Those that touch windows are carried out on
// the main thread: a caller elsewhere waits for the answer, a caller on the main thread gets
// it at once, and once the main loop is gone they fail instead of waiting.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/desktop/shortcuts.hpp"
#include "platform/desktop/tray.hpp"
#include "platform/desktop/window.hpp"

namespace vekora::rt {
class Runtime;
}

namespace vekora::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Posts job to the main thread; jobs run one after another in the order posted. False when
  // the main loop is gone (the job is then dropped).
  virtual bool run_on_main(std::function<void()> job) = 0;
  virtual bool is_main_thread() const = 0;

  // The window with this label, or none.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // Builds a window (on the main thread; callers elsewhere wait for it).
  virtual Result<std::shared_ptr<Window>> build_window(const WindowOptions& options) = 0;
  // Every monitor of the desktop, each with its place on it.
  virtual Result<std::vector<Monitor>> monitors() = 0;

  // Sends an event with a JSON payload (already written as text) to every web view. Fails
  // only when the main loop is gone.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;

  // Puts the tray icon up; it stays until the program ends.
  virtual Status create_tray(TrayOptions options) = 0;
  // The program's icon (windows and tray), when it has one.
  virtual std::optional<RgbaImage> default_window_icon() const = 0;

  virtual GlobalShortcuts& shortcuts() = 0;

  // Opens an address with the desktop's default handler (the browser for web addresses).
  virtual Status open_url(std::string_view url) = 0;

  virtual rt::Runtime& runtime() = 0;

  // Ends the main loop; the process then exits with code. When the loop can't be reached the
  // process ends at once with code.
  virtual void exit(int code) = 0;
  // Starts a new copy of the program in place of this one: the executable file as it is on
  // disk now (program_file.hpp), with the same arguments.
  [[noreturn]] virtual void restart() = 0;
};

using AppHandle = std::shared_ptr<Desktop>;

}  // namespace vekora::platform
