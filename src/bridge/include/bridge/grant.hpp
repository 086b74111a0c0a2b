// The access grant: which framework operations the program's pages may call.
//
// The program's own commands are not gated; framework operations are, by window and origin.
// A page calls a framework operation by invoking "vekora:" + its name ("vekora:window:hide").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekora::bridge {

// Names of the framework operations the bridge provides.
inline constexpr std::string_view OP_APP_VERSION = "app:version";
inline constexpr std::string_view OP_EVENT_LISTEN = "event:listen";
inline constexpr std::string_view OP_EVENT_UNLISTEN = "event:unlisten";
inline constexpr std::string_view OP_EVENT_EMIT = "event:emit";
inline constexpr std::string_view OP_WINDOW_HIDE = "window:hide";
inline constexpr std::string_view OP_WINDOW_SET_SIZE = "window:set_size";

// The prefix that marks an invoked name as a framework operation.
inline constexpr std::string_view OPERATION_PREFIX = "vekora:";

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;      // window labels it applies to
  bool local_only = true;                // only pages of the embedded origin
  std::vector<std::string> permissions;  // operation names allowed
};

// The program's one grant: windows "main" and "overlay", embedded pages only; the app version,
// events (listen, unlisten, emit), and hiding and resizing the page's own window.
const Capability& window_capability();

// Whether a page in the window with this label, of the embedded origin when local, may call
// the operation.
bool allows(const Capability& capability, std::string_view window_label, bool local,
            std::string_view operation);

}  // namespace vekora::bridge
