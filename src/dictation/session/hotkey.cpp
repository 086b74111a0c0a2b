#include "dictation/session/hotkey.hpp"

namespace vekora::dictation {

// Releases are ignored; a press will toggle the dictation once the session is in place.
void on_hotkey(platform::AppHandle, const std::string&, platform::ShortcutState) {}

}  // namespace vekora::dictation
