// The X11 names of the keys an accelerator can hold.
#pragma once

#include <X11/X.h>

#include "platform/desktop/accelerator.hpp"

namespace vekora::platform {

// The keysym of the key's unshifted symbol on a US layout ("Plus" is the '=' key's shifted
// symbol, found on that same key).
KeySym x11_keysym(Key key);

}  // namespace vekora::platform
