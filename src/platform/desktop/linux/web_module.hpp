// The web views' module (web_views.hpp), carried inside the program file and loaded from
// memory with the first window. Internal to platform/desktop/linux.
#pragma once

#include "core/result.hpp"

namespace vekora::platform::linux_desktop {

// Loads the module; its handle, or why it can't be loaded. Each call loads it anew: the caller
// keeps the one handle of the process.
Result<void*> load_web_module();

}  // namespace vekora::platform::linux_desktop
