#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <variant>

#include "app/setup.hpp"
#include "app/windows.hpp"
#include "bridge/app_context.hpp"
#include "bridge/page_bridge.hpp"
#include "commands/dispatcher.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/opener.hpp"
#include "platform/desktop/program_file.hpp"
#include "platform/desktop/shortcuts.hpp"
#include "platform/desktop/single_instance.hpp"
#include "platform/desktop/tray.hpp"
#include "platform/storage/data_protection.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"

namespace vekora {

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

[[noreturn]] void fail_to_run(const Error& error) {
  std::fprintf(stderr, "error while running application: %s\n", error.full_text().c_str());
  std::_Exit(1);
}

// Built on a thread of its own with a large stack, joined at once.
bridge::AppContext build_context() {
  std::optional<bridge::AppContext> context;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* slot) -> void* {
        try {
          static_cast<std::optional<bridge::AppContext>*>(slot)->emplace(bridge::app_context());
        } catch (...) {  // ends without a context
        }
        return nullptr;
      },
      &context);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(rc),
                 rc);
    std::_Exit(101);
  }
  pthread_join(thread, nullptr);
  if (!context) {
    std::fprintf(stderr, "failed to build the application context\n");
    std::_Exit(101);
  }
  return std::move(*context);
}

}  // namespace

void run(std::vector<std::string> args, RunOptions options) {
  // Before anything can replace the file: a restart starts the file found here.
  (void)platform::program_file();
  const bridge::AppContext context = build_context();

  // First, so that a second launch hands over and ends before any window, tray or hotkey.
  auto instance = platform::acquire_single_instance(context.identity.identifier, args);
  if (!instance) fail_to_run(instance.error());
  if (std::holds_alternative<platform::HandedOver>(*instance)) std::exit(0);
  auto guard = std::move(std::get<std::unique_ptr<platform::SingleInstanceGuard>>(*instance));

  rt::Runtime runtime;
  auto shortcuts = platform::create_global_shortcuts();

  auto table = std::make_shared<const commands::CommandTable>(
      commands::command_table({.show_settings_window_on_main = show_settings_window_on_main,
                               .site_root_url = std::string(settings::SITE_ROOT_URL),
                               .program_file = platform::program_file(),
                               .google_login = std::move(options.google_login)}));
  auto content = std::make_shared<bridge::PageBridge>(
      bridge::PageBridgeOptions{context.assets, commands::invoke_handler(std::move(table)),
                                context.capability, context.identity.version});
  auto desktop = platform::create_desktop({runtime, *shortcuts, content, on_window_event,
                                           platform::open_with_default_handler, platform::create_tray,
                                           context.default_window_icon});
  if (!desktop) fail_to_run(desktop.error());
  const platform::AppHandle app = *desktop;

  std::weak_ptr<platform::Desktop> weak = app;
  if (auto listening = guard->listen([weak](std::vector<std::string> args, std::string cwd) {
        if (auto handle = weak.lock()) on_second_instance(handle, std::move(args), std::move(cwd));
      });
      !listening) {
    fail_to_run(listening.error());
  }

  // The main loop's thread answers the tray, the hotkey and the pages: it never waits for the
  // keyring or its prompt, and the uses of the session key fetch it elsewhere first.
  platform::never_ask_the_keyring_on_this_thread();
  const int code = (*desktop)->run([app] {
    if (auto setup = setup_app(app); !setup) {
      std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().full_text().c_str());
      std::_Exit(1);
    }
  });
  // Nothing is saved at exit: every change was written when it was made.
  std::fflush(nullptr);
  std::_Exit(code);
}

void app_main(std::vector<std::string> args) { run(std::move(args), {}); }

}  // namespace vekora
