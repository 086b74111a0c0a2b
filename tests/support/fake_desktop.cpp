/*
 * Fakes the desktop layer for tests. FakeShortcuts stores handlers and fires them on trigger.
 * FakeWindow records each call and returns configured failures. FakeDesktop builds windows,
 * records emitted events, trays and opened URLs, and runs main-thread jobs: in Own mode queued
 * jobs run on a thread of its own, and in Inline mode run_on_main runs them at once on the caller.
 * Windows reach the desktop only through weak references, so once the desktop is gone their
 * main_call_ returns false and their notes are dropped. The test-side getters return copies taken
 * under a lock.
 */
#include "support/fake_desktop.hpp"

#include <algorithm>
#include <future>
#include <sstream>

namespace vekora::test {

namespace {

// Nonzero while this thread is inside an inline job, so is_main_thread holds there even on a
// thread other than the creator.
thread_local int inline_depth = 0;  // inside an inline main-thread job

std::string with_numbers(const char* name, double a, double b) {
  std::ostringstream s;
  s << name << ' ' << a << ' ' << b;
  return s.str();
}

}  // namespace

// --- FakeShortcuts ---------------------------------------------------------------------------

Status FakeShortcuts::register_shortcut(std::string_view accelerator, Handler handler) {
  std::lock_guard lock(mutex_);
  // The attempt is recorded before any refusal is checked, so attempts() includes refused ones. A
  // blanket refuse_ is checked before per-accelerator refusals. The same accelerator can be
  // registered twice, and trigger() uses the first.
  attempts_.emplace_back(accelerator);
  if (refuse_) return fail(*refuse_);
  if (auto it = refused_accelerators_.find(accelerator); it != refused_accelerators_.end())
    return fail(it->second);
  registered_.emplace_back(std::string(accelerator), std::move(handler));
  return {};
}

Status FakeShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  if (refuse_unregister_) return fail(*refuse_unregister_);
  registered_.clear();
  return {};
}

void FakeShortcuts::refuse_accelerator(std::string accelerator, Error error) {
  std::lock_guard lock(mutex_);
  refused_accelerators_.insert_or_assign(std::move(accelerator), std::move(error));
}

void FakeShortcuts::refuse(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(error);
}

void FakeShortcuts::refuse_unregister(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  refuse_unregister_ = std::move(error);
}

std::vector<std::string> FakeShortcuts::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::vector<std::string> FakeShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [accelerator, handler] : registered_) out.push_back(accelerator);
  return out;
}

// The handler is copied under the lock and called outside it, so it can call back into this
// object. The result is false if nothing is registered under that accelerator.
bool FakeShortcuts::trigger(std::string_view accelerator, platform::ShortcutState state) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(registered_.begin(), registered_.end(),
                                 [&](const auto& r) { return r.first == accelerator; });
    if (it == registered_.end()) return false;
    handler = it->second;
  }
  handler(std::string(accelerator), state);
  return true;
}

// --- FakeWindow ------------------------------------------------------------------------------

FakeWindow::FakeWindow(platform::WindowOptions options)
    : options_(std::move(options)),
      visible_(options_.visible),
      size_{static_cast<std::uint32_t>(options_.inner_size.width),
            static_cast<std::uint32_t>(options_.inner_size.height)} {}

// Called with mutex_ held. The call is recorded, and noted on the desktop's timeline with the
// window label in front, even when it then fails. A failure stays until fail_with(op, nullopt)
// clears it.
std::optional<Error> FakeWindow::record(Op op, std::string call) {
  if (note_) note_(options_.label + " " + call);
  calls_.push_back(std::move(call));
  const auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

Status FakeWindow::show() {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::Show, "show")) return fail(*e);
    visible_ = true;
    return {};
  });
}

Status FakeWindow::hide() {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::Hide, "hide")) return fail(*e);
    visible_ = false;
    return {};
  });
}

Status FakeWindow::unminimize() {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::Unminimize, "unminimize")) return fail(*e);
    return {};
  });
}

Status FakeWindow::set_focus() {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::SetFocus, "set_focus")) return fail(*e);
    return {};
  });
}

Result<bool> FakeWindow::is_visible() {
  return on_main([&]() -> Result<bool> {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::IsVisible, "is_visible")) return fail(*e);
    return visible_;
  });
}

Result<platform::PhysicalPosition> FakeWindow::outer_position() {
  return on_main([&]() -> Result<platform::PhysicalPosition> {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::OuterPosition, "outer_position")) return fail(*e);
    return position_;
  });
}

Status FakeWindow::set_position(platform::LogicalPosition position) {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    // The call is logged with the logical values as requested, before any scaling.
    if (auto e = record(Op::SetPosition, with_numbers("set_position", position.x, position.y)))
      return fail(*e);
    // position_set_ keeps the logical request; position_ becomes physical and truncated: (10.7,
    // 20) at scale 1.5 gives (16, 30).
    position_set_ = position;
    position_ = {static_cast<std::int32_t>(position.x * scale_),
                 static_cast<std::int32_t>(position.y * scale_)};
    return {};
  });
}

Result<platform::PhysicalSize> FakeWindow::outer_size() {
  return on_main([&]() -> Result<platform::PhysicalSize> {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::OuterSize, "outer_size")) return fail(*e);
    return size_;
  });
}

Status FakeWindow::set_size(platform::LogicalSize size) {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::SetSize, with_numbers("set_size", size.width, size.height))) return fail(*e);
    // At scale 2, a logical 300.5×200 becomes a physical 601×400.
    size_ = {static_cast<std::uint32_t>(size.width * scale_),
             static_cast<std::uint32_t>(size.height * scale_)};
    return {};
  });
}

Result<double> FakeWindow::scale_factor() {
  return on_main([&]() -> Result<double> {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::ScaleFactor, "scale_factor")) return fail(*e);
    return scale_;
  });
}

Result<std::optional<platform::Monitor>> FakeWindow::current_monitor() {
  return on_main([&]() -> Result<std::optional<platform::Monitor>> {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::CurrentMonitor, "current_monitor")) return fail(*e);
    return monitor_;
  });
}

Status FakeWindow::start_dragging() {
  return on_main([&]() -> Status {
    std::lock_guard lock(mutex_);
    if (auto e = record(Op::StartDragging, "start_dragging")) return fail(*e);
    return {};
  });
}

// The test-side setters below bypass record and main_call_, so they never show up in calls() or on
// the timeline.
void FakeWindow::set_outer_position(platform::PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

void FakeWindow::set_outer_size(platform::PhysicalSize size) {
  std::lock_guard lock(mutex_);
  size_ = size;
}

void FakeWindow::set_scale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}

void FakeWindow::set_monitor(std::optional<platform::Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = std::move(monitor);
}

// An error sets the failure for op; nullopt clears it.
void FakeWindow::fail_with(Op op, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (error) {
    failures_.insert_or_assign(op, std::move(*error));
  } else {
    failures_.erase(op);
  }
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

std::optional<platform::LogicalPosition> FakeWindow::position_set() const {
  std::lock_guard lock(mutex_);
  return position_set_;
}

// --- FakeDesktop -----------------------------------------------------------------------------

std::shared_ptr<FakeDesktop> FakeDesktop::create(rt::Runtime& runtime, MainThread mode) {
  // The desktop must be owned by a shared_ptr, because build_window takes weak_from_this for each
  // window.
  return std::make_shared<FakeDesktop>(runtime, mode);
}

FakeDesktop::FakeDesktop(rt::Runtime& runtime, MainThread mode)
    : runtime_(runtime), mode_(mode), creator_(std::this_thread::get_id()) {
  // Only Own mode has a thread; in Inline mode jobs run on the caller of run_on_main.
  if (mode_ == MainThread::Own) main_ = std::thread([this] { main_loop(); });
}

namespace {
// Set on a desktop's own main thread when the desktop went with the job it ran: its loop then
// touches nothing of it.
thread_local bool DESKTOP_GONE_WITH_JOB = false;
}  // namespace

// The loop is stopped first so it can return. If the last reference dropped inside a job on the
// main thread, that thread cannot join itself: it is detached and flagged, so main_loop returns
// without touching the freed members.
FakeDesktop::~FakeDesktop() {
  stop_main_loop();
  if (!main_.joinable()) return;
  if (main_.get_id() == std::this_thread::get_id()) {
    DESKTOP_GONE_WITH_JOB = true;  // the last reference went with a job
    main_.detach();
  } else {
    main_.join();
  }
}

// Jobs run without the lock, so they may post more jobs or call the desktop. job is reset before
// the flag check because destroying its captures can drop the last reference to the desktop and
// set the flag.
void FakeDesktop::main_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
    // The queue is empty only when stopped here, because stop_main_loop empties it and wakes the
    // loop.
    if (jobs_.empty()) return;  // stopped
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    running_job_ = true;
    lock.unlock();
    job();
    job = nullptr;
    if (DESKTOP_GONE_WITH_JOB) return;
    lock.lock();
    running_job_ = false;
    ++jobs_run_;
    changed_.notify_all();
  }
}

// Inline mode runs the job at once on the calling thread, without the lock, and counts it. Own
// mode queues it and returns true once queued, not once it has run. Both modes return false after
// stop, leaving the job unrun.
bool FakeDesktop::run_on_main(std::function<void()> job) {
  if (mode_ == MainThread::Inline) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
    }
    ++inline_depth;
    job();
    --inline_depth;
    std::lock_guard lock(mutex_);
    ++jobs_run_;
    return true;
  }
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  jobs_.push_back(std::move(job));
  changed_.notify_all();
  return true;
}

// On the main thread the job runs directly; waiting for it there would block the very thread that
// must run it. The job is captured by reference, which holds because this call waits.
bool FakeDesktop::call_on_main(const std::function<void()>& job) {
  if (is_main_thread()) {
    job();
    return true;
  }
  // Only the posted job holds the promise: a job dropped unrun breaks it.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!run_on_main([&job, done = std::move(done)] {
        job();
        done->set_value();
      })) {
    return false;
  }
  // A job dropped by stop_main_loop destroys the only promise unfulfilled, so get() throws
  // broken_promise and the call returns false.
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

bool FakeDesktop::is_main_thread() const {
  // In Inline mode the creator thread counts as main, as does any thread inside an inline job.
  if (mode_ == MainThread::Inline) return inline_depth > 0 || std::this_thread::get_id() == creator_;
  return std::this_thread::get_id() == main_.get_id();
}

// In Inline mode the queue stays empty and running_job_ false, so this returns at once.
void FakeDesktop::wait_main_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return (jobs_.empty() && !running_job_) || (stopped_ && !running_job_); });
}

// dropped is destroyed after the lock is released, so the jobs' captures, such as call_on_main's
// promises, are destroyed without mutex_ held and their waiters wake.
void FakeDesktop::stop_main_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(jobs_);
    changed_.notify_all();
  }
}

std::shared_ptr<platform::Window> FakeDesktop::get_window(std::string_view label) { return window(label); }

// An unknown label gives null.
std::shared_ptr<FakeWindow> FakeDesktop::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// build_attempts_ also counts builds that failed or whose label was taken. The window's main_call_
// and note_ hold weak references, so a window never keeps the desktop alive.
Result<std::shared_ptr<platform::Window>> FakeDesktop::build_window(const platform::WindowOptions& options) {
  std::shared_ptr<FakeWindow> window;
  std::function<void(FakeWindow&)> setup;
  {
    std::lock_guard lock(mutex_);
    ++build_attempts_;
    if (fail_build_) return fail(*fail_build_);
    if (windows_.count(options.label))
      return fail(Error("a window labelled " + options.label + " already exists"));
    window = std::make_shared<FakeWindow>(options);
    window->main_call_ = [weak = weak_from_this()](const std::function<void()>& job) {
      const auto self = weak.lock();
      return self && self->call_on_main(job);
    };
    window->note_ = [weak = weak_from_this()](const std::string& entry) {
      if (const auto self = weak.lock()) {
        // The timeline has its own mutex; emit takes it while holding mutex_, and note_ takes only
        // this one.
        std::lock_guard timeline_lock(self->timeline_mutex_);
        self->timeline_.push_back(entry);
      }
    };
    windows_.emplace(options.label, window);
    built_.push_back(options);
    // The setup is copied under the lock so on_window_built can replace it while a build is
    // running.
    setup = window_setup_;
  }
  // Outside the lock: the setup may call back into the desktop, as a nested main loop would.
  if (setup) setup(*window);
  return std::shared_ptr<platform::Window>(window);
}

Result<std::vector<platform::Monitor>> FakeDesktop::monitors() {
  std::lock_guard lock(mutex_);
  if (fail_monitors_) return fail(*fail_monitors_);
  return monitors_;
}

Status FakeDesktop::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // A failed emit leaves no timeline entry and no event.
  if (fail_emit_) return fail(*fail_emit_);
  {
    std::lock_guard timeline_lock(timeline_mutex_);
    timeline_.push_back("emit " + std::string(event));
  }
  events_.push_back({std::string(event), std::move(payload_json)});
  return {};
}

Status FakeDesktop::create_tray(platform::TrayOptions options) {
  std::lock_guard lock(mutex_);
  if (fail_tray_) return fail(*fail_tray_);
  trays_.push_back(std::move(options));
  return {};
}

std::optional<platform::RgbaImage> FakeDesktop::default_window_icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

Status FakeDesktop::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // The URL is recorded even when opening fails, unlike a failed emit.
  opened_.emplace_back(url);
  if (fail_open_) return fail(*fail_open_);
  return {};
}

void FakeDesktop::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

// restart() never returns normally; the test sees a thrown FakeRestart.
void FakeDesktop::restart() { throw FakeRestart{}; }

void FakeDesktop::on_window_built(std::function<void(FakeWindow&)> setup) {
  std::lock_guard lock(mutex_);
  window_setup_ = std::move(setup);
}

void FakeDesktop::fail_build_window(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  fail_build_ = std::move(error);
}

void FakeDesktop::fail_emit(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  fail_emit_ = std::move(error);
}

void FakeDesktop::fail_tray(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  fail_tray_ = std::move(error);
}

void FakeDesktop::fail_open_url(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  fail_open_ = std::move(error);
}

void FakeDesktop::set_monitors(std::vector<platform::Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeDesktop::fail_monitors(std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  fail_monitors_ = std::move(error);
}

void FakeDesktop::set_icon(std::optional<platform::RgbaImage> icon) {
  std::lock_guard lock(mutex_);
  icon_ = std::move(icon);
}

// Payloads of that event only, in emit order.
std::vector<std::string> FakeDesktop::payloads(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : events_) {
    if (e.event == event) out.push_back(e.payload);
  }
  return out;
}

std::vector<EmittedEvent> FakeDesktop::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<platform::WindowOptions> FakeDesktop::built_windows() const {
  std::lock_guard lock(mutex_);
  return built_;
}

std::size_t FakeDesktop::build_attempts() const {
  std::lock_guard lock(mutex_);
  return build_attempts_;
}

std::vector<platform::TrayOptions> FakeDesktop::trays() const {
  std::lock_guard lock(mutex_);
  return trays_;
}

std::vector<std::string> FakeDesktop::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::string> FakeDesktop::timeline() const {
  std::lock_guard lock(timeline_mutex_);
  return timeline_;
}

std::optional<int> FakeDesktop::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

// Counts inline jobs and completed posted jobs. A posted job that took the desktop with it is not
// counted.
std::size_t FakeDesktop::main_jobs_run() const {
  std::lock_guard lock(mutex_);
  return jobs_run_;
}

}  // namespace vekora::test
