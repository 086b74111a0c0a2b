// A desktop for tests: records what the program asks of it and answers as the test says.
//
//   rt::Runtime runtime;
//   auto desktop = test::FakeDesktop::create(runtime);          // main thread of its own
//   desktop->build_window(options);
//   desktop->wait_main_idle();                                    // posted jobs have run
//   auto overlay = desktop->window("overlay");                    // a FakeWindow
//   overlay->set_outer_size(platform::PhysicalSize{480, 108});    // its answers
//   overlay->fail_with(test::FakeWindow::Op::SetPosition, Error("no")); // its failures
//   EXPECT_THAT(overlay->calls(), ElementsAre("show", "set_position 944 24"));
//   EXPECT_EQ(desktop->events()[0].event, "overlay_state");
//
// Jobs posted with run_on_main run one after another in posting order, on the fake's own main
// thread (MainThread::Own) or at once on the posting thread (MainThread::Inline). Window
// operations run on the main thread as the real desktop's do: called from another thread, they
// wait for it (Own mode). restart() throws FakeRestart.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/desktop.hpp"

namespace vekora::test {

class FakeShortcuts : public platform::GlobalShortcuts {
 public:
  Status register_shortcut(std::string_view accelerator, Handler handler) override;
  Status unregister_all() override;

  // Later registrations (or unregistering) fail with this error; none to accept again.
  void refuse(std::optional<Error> error);
  void refuse_unregister(std::optional<Error> error);
  // Later registrations of this accelerator (as spelled here) fail with error; others succeed.
  void refuse_accelerator(std::string accelerator, Error error);
  // Every accelerator given to register_shortcut, accepted or not, in order.
  std::vector<std::string> attempts() const;
  // The accelerators registered now.
  std::vector<std::string> registered() const;
  // Runs the handler of a registered accelerator on the calling thread; false when none.
  bool trigger(std::string_view accelerator, platform::ShortcutState state);

 private:
  mutable std::mutex mutex_;
  std::optional<Error> refuse_, refuse_unregister_;
  std::map<std::string, Error, std::less<>> refused_accelerators_;
  std::vector<std::string> attempts_;
  std::vector<std::pair<std::string, Handler>> registered_;
};

class FakeWindow : public platform::Window {
 public:
  enum class Op {
    Show,
    Hide,
    Unminimize,
    SetFocus,
    IsVisible,
    OuterPosition,
    SetPosition,
    OuterSize,
    SetSize,
    ScaleFactor,
    CurrentMonitor,
    StartDragging
  };

  explicit FakeWindow(platform::WindowOptions options);

  const std::string& label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Result<platform::PhysicalPosition> outer_position() override;
  Status set_position(platform::LogicalPosition position) override;
  Result<platform::PhysicalSize> outer_size() override;
  Status set_size(platform::LogicalSize size) override;
  Result<double> scale_factor() override;
  Result<std::optional<platform::Monitor>> current_monitor() override;
  Status start_dragging() override;

  const platform::WindowOptions& options() const { return options_; }

  // Answers. The outer size starts as the inner size at scale 1; no monitor by default.
  void set_outer_position(platform::PhysicalPosition position);
  void set_outer_size(platform::PhysicalSize size);
  void set_scale(double scale);
  void set_monitor(std::optional<platform::Monitor> monitor);
  // op fails with error from now on (none: succeeds again). A failed operation changes nothing.
  void fail_with(Op op, std::optional<Error> error);

  // Every operation in order, failed ones too: "show", "hide", "unminimize", "set_focus",
  // "is_visible", "outer_position", "set_position X Y", "outer_size", "set_size W H",
  // "scale_factor", "current_monitor", "start_dragging".
  std::vector<std::string> calls() const;
  bool visible() const;
  // The last position set (logical), if any.
  std::optional<platform::LogicalPosition> position_set() const;

 private:
  friend class FakeDesktop;
  std::optional<Error> record(Op op, std::string call);
  // Runs f on the desktop's main thread and waits for it; an error when the loop is gone.
  template <class F>
  auto on_main(F f) -> decltype(f()) {
    if (!main_call_) return f();
    std::optional<decltype(f())> out;
    if (!main_call_([&] { out.emplace(f()); })) return fail(Error("the main loop is not running"));
    return std::move(*out);
  }

  std::function<bool(const std::function<void()>&)> main_call_;  // none: at once
  std::function<void(const std::string&)> note_;                 // into the desktop's timeline
  const platform::WindowOptions options_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<Op, Error> failures_;
  bool visible_;
  platform::PhysicalPosition position_;
  platform::PhysicalSize size_;
  double scale_ = 1.0;
  std::optional<platform::Monitor> monitor_;
  std::optional<platform::LogicalPosition> position_set_;
};

// Thrown by FakeDesktop::restart().
struct FakeRestart {};

struct EmittedEvent {
  std::string event;
  std::string payload;  // JSON text
  bool operator==(const EmittedEvent&) const = default;
};

class FakeDesktop : public platform::Desktop, public std::enable_shared_from_this<FakeDesktop> {
 public:
  enum class MainThread { Own, Inline };

  static std::shared_ptr<FakeDesktop> create(rt::Runtime& runtime, MainThread mode = MainThread::Own);
  FakeDesktop(rt::Runtime& runtime, MainThread mode);
  ~FakeDesktop() override;

  bool run_on_main(std::function<void()> job) override;
  bool is_main_thread() const override;
  std::shared_ptr<platform::Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<platform::Window>> build_window(const platform::WindowOptions& options) override;
  Result<std::vector<platform::Monitor>> monitors() override;
  Status emit(std::string_view event, std::string payload_json) override;
  Status create_tray(platform::TrayOptions options) override;
  std::optional<platform::RgbaImage> default_window_icon() const override;
  platform::GlobalShortcuts& shortcuts() override { return shortcuts_; }
  Status open_url(std::string_view url) override;
  rt::Runtime& runtime() override { return runtime_; }
  void exit(int code) override;
  [[noreturn]] void restart() override;

  // Runs job on the main thread and waits for it (at once on the main thread or inline); false
  // when the main loop is gone.
  bool call_on_main(const std::function<void()>& job);
  // Waits until every job posted so far has run (Own mode; nothing to wait for inline).
  void wait_main_idle();
  // The main loop is gone: run_on_main refuses jobs (and waiting operations fail).
  void stop_main_loop();

  // Failures to inject (none: succeed again).
  void fail_build_window(std::optional<Error> error);
  void fail_emit(std::optional<Error> error);
  void fail_tray(std::optional<Error> error);
  void fail_open_url(std::optional<Error> error);
  void set_icon(std::optional<platform::RgbaImage> icon);
  // The desktop's monitors (none by default), or the failure of asking for them.
  void set_monitors(std::vector<platform::Monitor> monitors);
  void fail_monitors(std::optional<Error> error);
  // Runs on every window as it is built, before the program gets it (to give it a monitor, a
  // size or failures, or to act as a nested main loop would meanwhile).
  void on_window_built(std::function<void(FakeWindow&)> setup);

  FakeShortcuts& fake_shortcuts() { return shortcuts_; }
  std::shared_ptr<FakeWindow> window(std::string_view label);

  // What happened.
  std::vector<EmittedEvent> events() const;
  // The payloads of the events with this name, in order.
  std::vector<std::string> payloads(std::string_view event) const;
  std::vector<platform::WindowOptions> built_windows() const;  // successful builds, in order
  std::size_t build_attempts() const;
  std::vector<platform::TrayOptions> trays() const;
  std::vector<std::string> opened_urls() const;
  // Emitted events ("emit overlay_state") and window operations ("overlay show"), in the order
  // they happened.
  std::vector<std::string> timeline() const;
  std::optional<int> exit_code() const;
  std::size_t main_jobs_run() const;

 private:
  void main_loop();

  rt::Runtime& runtime_;
  const MainThread mode_;
  FakeShortcuts shortcuts_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false;
  bool stopped_ = false;
  std::size_t jobs_run_ = 0;
  std::thread::id creator_;
  std::thread main_;

  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<platform::WindowOptions> built_;
  std::size_t build_attempts_ = 0;
  std::vector<EmittedEvent> events_;
  std::vector<platform::TrayOptions> trays_;
  std::vector<std::string> opened_;
  std::optional<int> exit_code_;
  std::optional<Error> fail_build_, fail_emit_, fail_tray_, fail_open_, fail_monitors_;
  std::vector<platform::Monitor> monitors_;
  std::optional<platform::RgbaImage> icon_;
  std::function<void(FakeWindow&)> window_setup_;
  // Its own lock: windows write to it while holding theirs.
  mutable std::mutex timeline_mutex_;
  std::vector<std::string> timeline_;
};

}  // namespace vekora::test
