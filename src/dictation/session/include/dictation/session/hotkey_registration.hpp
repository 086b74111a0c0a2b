// Putting the configured hotkey into service.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"

namespace vekora {

// The hotkey text put into service at start (whether or not it registered), afterwards the
// last one the configuration command registered.
std::string registered_hotkey();
void set_registered_hotkey(std::string accelerator);

// Registers accelerator with the global shortcuts, on_hotkey as its handler. Fails with
// "failed to register global shortcut", the service's error as the cause.
Status register_hotkey(const platform::AppHandle& app, std::string_view accelerator);

}  // namespace vekora
