// Per-user data protection: sealing a secret (the session token) so that it can be stored in
// a file and opened again only by the same user. The key lives in the desktop's keyring (the
// Secret Service), which the user's logon unlocks, so a copy of the home folder alone opens
// nothing; where no keyring runs, in a file only the user can read
// ($XDG_STATE_HOME/Vekora/secret.key). A key file from before moves into the keyring at the
// first use that finds one.
//
// Both calls may block: on the session bus (bounded), and, for a locked keyring, while the
// desktop's unlock prompt is up (bounded longer). Call them only where the secret is needed.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vekora::platform {

struct Protected {
  std::string bytes;
  // The key came from the key file because no keyring runs in this session.
  bool without_keyring = false;
};

// The sealed form of plain: binary bytes, different on every call. The first seal makes the
// key. Fails when a keyring runs but won't give or keep the key (locked, its prompt dismissed).
Result<Protected> protect(std::string_view plain);

// The plain bytes back from protect's bytes. Never makes a key. Fails for bytes sealed for
// another user or on another computer, for damaged ones, and when the key can't be had.
Result<Protected> unprotect(std::string_view sealed);

}  // namespace vekora::platform
