// Which application has the keyboard focus, for the overlay's label and icon.
#pragma once

#include <optional>
#include <string>

namespace vekora::platform {

struct ForegroundApp {
  std::string name;                 // display name
  std::string id;                   // tells applications apart
  std::optional<std::string> icon;  // an image source the page can show (a data: URL)
};

// The application of the active window; none when no window is active or it can't be told.
// Main thread only.
std::optional<ForegroundApp> query_foreground_app();

}  // namespace vekora::platform
