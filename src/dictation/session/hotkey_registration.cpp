/*
 * Keeps the registered hotkey text behind a mutex, and registers an accelerator with the
 * platform's global shortcuts, routing each event to on_hotkey. Registering and storing are
 * separate: register_hotkey never stores the text, so its callers set it themselves.
 */
#include "dictation/session/hotkey_registration.hpp"

#include <mutex>

#include "dictation/session/hotkey.hpp"

namespace vekora {

namespace {

// A text behind its own mutex, held only to copy or store the value.
class GuardedText {
 public:
  std::string get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::string value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::string value_;
};

GuardedText REGISTERED_HOTKEY;

}  // namespace

std::string registered_hotkey() { return REGISTERED_HOTKEY.get(); }

void set_registered_hotkey(std::string accelerator) { REGISTERED_HOTKEY.set(std::move(accelerator)); }

Status register_hotkey(const platform::AppHandle& app, std::string_view accelerator) {
  // A weak reference keeps the stored callback from holding the desktop alive; an event after the
  // desktop is gone is dropped.
  std::weak_ptr<platform::Desktop> weak = app;
  auto status = app->shortcuts().register_shortcut(
      accelerator, [weak](const std::string& shortcut, platform::ShortcutState state) {
        if (auto handle = weak.lock()) dictation::on_hotkey(handle, shortcut, state);
      });
  if (!status) return fail(status.error().context("failed to register global shortcut"));
  return {};
}

}  // namespace vekora
