#include "dictation/session/hotkey_registration.hpp"

#include "dictation/session/hotkey.hpp"

namespace vekora {

Status register_hotkey(const platform::AppHandle& app, std::string_view accelerator) {
  std::weak_ptr<platform::Desktop> weak = app;
  auto status = app->shortcuts().register_shortcut(
      accelerator, [weak](const std::string& shortcut, platform::ShortcutState state) {
        if (auto handle = weak.lock()) dictation::on_hotkey(handle, shortcut, state);
      });
  if (!status) return fail(status.error().context("failed to register global shortcut"));
  return {};
}

}  // namespace vekora
