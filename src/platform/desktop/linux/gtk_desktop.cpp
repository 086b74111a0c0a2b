/*
 * Runs the desktop application on GTK. create_desktop initialises the toolkit once per process and
 * builds a GtkDesktop around a MainQueue, which carries jobs onto the toolkit's main loop. Work on
 * toolkit objects (windows, monitors, trays) goes through queue_->call. The window map is guarded
 * by windows_mutex_, so get_window, forget_window and emit can reach it from other threads. Web
 * views come from a module loaded on first use; run enters the GTK loop after scheduling the ready
 * callback, and exit or restart end it by quitting the loop or replacing the process image.
 */
#include "platform/desktop/linux/gtk_desktop.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "linux/gdk_monitor.hpp"
#include "linux/inherited_children.hpp"
#include "linux/web_module.hpp"
#include "platform/desktop/program_file.hpp"

namespace vekora::platform {

Result<std::shared_ptr<DesktopApp>> create_desktop(DesktopParts parts) {
  // The program name is set only if none is set yet, so a name given earlier is kept.
  if (!g_get_prgname()) g_set_prgname(parts.program_name.c_str());
  // Once per process; every desktop lives on the thread that first initialised the toolkit.
  // The children a restart left behind are collected first, before the toolkit starts any.
  static const bool toolkit = (linux_desktop::collect_inherited_children(), gtk_init_check(nullptr, nullptr));
  // The static keeps the first result, so once gtk_init_check has failed, every later
  // create_desktop fails too.
  if (!toolkit) return fail(Error("cannot open the display"));
  auto queue = std::make_shared<linux_desktop::MainQueue>();
  return std::shared_ptr<DesktopApp>(
      std::make_shared<linux_desktop::GtkDesktop>(std::move(parts), std::move(queue)));
}

}  // namespace vekora::platform

namespace vekora::platform::linux_desktop {

namespace {

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  // Empty images are refused, as are buffers that don't hold exactly width × height × 4 bytes (a
  // 2×3 image needs 24); the caller then simply sets no icon.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf doesn't depend on the image; the unref below
  // drops only this function's reference.
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

GtkDesktop::GtkDesktop(DesktopParts parts, std::shared_ptr<MainQueue> queue)
    : parts_(std::move(parts)), queue_(std::move(queue)) {
  if (parts_.window_icon) {
    if (GdkPixbuf* icon = pixbuf_of(*parts_.window_icon)) {
      // The default icon takes its own reference, so ours can be dropped at once.
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  }
}

GtkDesktop::~GtkDesktop() {
  // The queue is closed first so that nothing new can be posted while the desktop is torn down.
  queue_->close();
  if (!queue_->is_main_thread()) return;  // toolkit objects can only go on the main thread
  std::map<std::string, std::shared_ptr<PageWindow>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // The map is swapped out under the lock and the windows are destroyed after it is released.
    // Any destroy that reaches back into get_window or forget_window then finds the mutex free and
    // the map empty.
    windows.swap(windows_);
  }
  for (auto& [label, window] : windows) window->destroy();
  trays_.clear();
  // The web views go last, after the windows they created.
  web_.reset();
}

namespace {

// Loaded once per process, the failure too, and never unloaded: the windows' code and WebKit's
// threads stay with it.
const Result<MakeWebViews>& web_views_entry() {
  static const Result<MakeWebViews> entry = []() -> Result<MakeWebViews> {
    auto module = linux_desktop::load_web_module();
    if (!module) return fail(module.error().context("cannot load the web views"));
    void* make = ::dlsym(*module, MAKE_WEB_VIEWS);
    if (!make) return fail(Error("cannot load the web views", Error("the module has no entry point")));
    return reinterpret_cast<MakeWebViews>(make);
  }();
  return entry;
}

}  // namespace

Result<WebViews*> GtkDesktop::web_views() {
  // The web views are made once and kept in web_; later calls return the same object.
  if (web_) return web_.get();
  const auto& make = web_views_entry();
  if (!make) return fail(make.error());
  web_.reset((*make)(*this));
  return web_.get();
}

std::shared_ptr<Window> GtkDesktop::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Result<std::shared_ptr<Window>> GtkDesktop::build_window(const WindowOptions& options) {
  return queue_->call([this, options]() -> Result<std::shared_ptr<Window>> {
    {
      std::lock_guard lock(windows_mutex_);
      // A label already in use fails before any web views are loaded or any window is made.
      if (windows_.count(options.label)) {
        return fail(Error("a window labelled " + options.label + " already exists"));
      }
    }
    auto web = web_views();
    if (!web) return fail(std::move(web).error());
    auto window = (*web)->create_window(shared_from_this(), options);
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(options.label, window);
    return std::shared_ptr<Window>(window);
  });
}

Result<std::vector<Monitor>> GtkDesktop::monitors() {
  return queue_->call([]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail(Error("there is no display"));
    std::vector<Monitor> all;
    // Each monitor's geometry is converted from logical to physical pixels by its own scale
    // factor.
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
      all.push_back(physical_monitor(gdk_display_get_monitor(display, i)));
    return all;
  });
}

void GtkDesktop::forget_window(const std::string& label) {
  // This is declared before the guard so it is destroyed after the mutex is released, since the
  // window's last reference may go here.
  std::shared_ptr<PageWindow> gone;  // released outside the lock
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  gone = std::move(it->second);
  windows_.erase(it);
}

void GtkDesktop::window_event(Window& window, WindowEvent& event) {
  if (parts_.on_window_event) parts_.on_window_event(window, event);
}

Status GtkDesktop::emit(std::string_view event, std::string payload_json) {
  // The lambda holds a shared_ptr to the desktop, which keeps it alive until a posted delivery
  // runs or the queue drops it; the script is built once for all windows.
  auto deliver = [self = shared_from_this(), event = std::string(event), payload = std::move(payload_json)] {
    const std::string script = self->parts_.content->event_script(event, payload);
    std::vector<std::shared_ptr<PageWindow>> windows;
    {
      std::lock_guard lock(self->windows_mutex_);
      // The windows are copied under the lock and the scripts run without it, so running a script
      // never holds windows_mutex_.
      for (auto& [label, w] : self->windows_) windows.push_back(w);
    }
    for (auto& w : windows) w->run_script(script);
  };
  // On the main thread the event is delivered at once; otherwise it is posted, and a closed queue
  // yields loop_gone.
  if (is_main_thread()) {
    deliver();
    return {};
  }
  if (!queue_->post(std::move(deliver))) return fail(MainQueue::loop_gone());
  return {};
}

Status GtkDesktop::create_tray(TrayOptions options) {
  return queue_->call([this, options = std::move(options)]() mutable -> Status {
    if (!parts_.make_tray) return fail(Error("no tray on this desktop"));
    auto tray = parts_.make_tray(std::move(options));
    if (!tray) return fail(std::move(tray).error());
    trays_.push_back(std::move(*tray));
    return {};
  });
}

Status GtkDesktop::open_url(std::string_view url) {
  if (!parts_.open_url) return fail(Error("no URL opener on this desktop"));
  return parts_.open_url(url);
}

void GtkDesktop::quit_on_main(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  // gtk_main_quit is called only from inside a loop; otherwise quit_requested_ stops run from
  // entering one.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkDesktop::exit(int code) {
  if (is_main_thread()) {
    quit_on_main(code);
    return;
  }
  // A refused post means the queue is closed and no loop will run the job, so stdio buffers are
  // flushed and the process ends at once, skipping destructors and atexit handlers.
  if (!queue_->post([self = shared_from_this(), code] { self->quit_on_main(code); })) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

int GtkDesktop::run(std::function<void()> on_ready) {
  // Before any job posted earlier: the setup step sees the loop first.
  struct Ready {
    std::function<void()> f;
  };
  // The source has high priority, above the default priority of MainQueue's drain source, so the
  // ready callback runs first. Ready lives on the heap and is freed by the destroy notify.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        auto& ready = *static_cast<Ready*>(p);
        if (ready.f) ready.f();
        return G_SOURCE_REMOVE;
      },
      new Ready{std::move(on_ready)}, [](gpointer p) { delete static_cast<Ready*>(p); });
  // If exit came before run, the loop is never entered and the stored code is returned.
  if (!quit_requested_) gtk_main();
  // Closing the queue after the loop drops any jobs still waiting.
  queue_->close();
  return exit_code_;
}

namespace {

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // /proc/self/cmdline ends each argument with a NUL, so "a\0bc\0" splits into {"a", "bc"}.
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

}  // namespace

void GtkDesktop::restart() {
  std::vector<std::string> args = own_arguments();
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive until execv.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Nothing of this copy may outlive it in the new one: the web views' helper processes end
  // when their sockets close (and the new copy collects them, see inherited_children.hpp), and
  // the single-instance lock is released with its descriptor.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The file as it is on disk now (an update may have replaced it), not the running image.
  const auto& program = program_file();
  ::execv(program.empty() ? "/proc/self/exe" : program.c_str(), argv.data());
  // execv returns only when it has failed.
  std::perror("vekora: restart failed");
  std::_Exit(1);
}

}  // namespace vekora::platform::linux_desktop
