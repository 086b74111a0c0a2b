// Putting the configured hotkey into service.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"

namespace vekora {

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

// The hotkey text put into service at start (whether or not it registered), afterwards the
// last one the configuration command registered.
inline GuardedText REGISTERED_HOTKEY;

// Registers accelerator with the global shortcuts, on_hotkey as its handler. Fails with
// "failed to register global shortcut", the service's error as the cause.
Status register_hotkey(const platform::AppHandle& app, std::string_view accelerator);

}  // namespace vekora
