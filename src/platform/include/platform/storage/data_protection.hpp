// Per-user data protection: sealing a secret (the session token) so that it can be stored in
// a file and opened again only by the same user. The key lives in the desktop's keyring (the
// Secret Service), which the user's logon unlocks, so a copy of the home folder alone opens
// nothing; where no keyring runs, or the keyring won't take the key (its "new keyring" prompt
// cancelled, locked and not unlocked, no answer), in a file only the user can read
// ($XDG_STATE_HOME/Vekora/secret.key). A key file moves into the keyring once a run finds a
// default keyring that is unlocked, so the move never prompts.
//
// The key, once had, stays in memory for the run (libsodium's guarded memory): only the first
// use of a run asks the keyring. That use may block, on the session bus (bounded) and while the
// keyring's prompt is up (bounded longer), so it belongs off the main thread, which marks itself
// with never_ask_the_keyring_on_this_thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/result.hpp"

namespace vekora::platform {

// Whether a use may bring up the keyring's prompt (to unlock it, or to make a new keyring):
// only for something the user just did that needs the key.
enum class KeyringPrompt { Allowed, Never };

struct Protected {
  std::string bytes;
  // Told only by the use that brought the key into memory, so once a run:
  struct KeyFileUse {
    // Why the keyring doesn't keep the key; none when no keyring runs in this session.
    std::optional<Error> keyring_failure;
  };
  // The key is kept in the key file.
  std::optional<KeyFileUse> key_file;
  // A keyring item of this program's that held no key of the right form was replaced by a new
  // key, and why it was unusable.
  std::optional<Error> replaced_damaged_item;
};

struct ProtectionFailure {
  // The keyring runs but did not give (or keep) the key; otherwise the data or the key file
  // is at fault.
  bool keyring = false;
  Error error;
};

// The sealed form of plain: binary bytes, different on every call. The first seal makes the
// key. Fails only when the key can be kept neither in the keyring nor in the key file.
Result<Protected, ProtectionFailure> protect(std::string_view plain, KeyringPrompt prompt);

// The plain bytes back from protect's bytes. Never makes a key; may prompt to unlock the
// keyring. Fails for bytes sealed for another user or on another computer, for damaged ones,
// and when the key can't be had.
Result<Protected, ProtectionFailure> unprotect(std::string_view sealed);

// Whether the key is in memory, so that protect and unprotect ask the keyring nothing. Never
// blocks.
bool session_key_in_memory();

// For the thread that must never wait for the keyring or its prompt (the main thread): there
// protect and unprotect use only the key in memory, and fail as the keyring's failure without it.
void never_ask_the_keyring_on_this_thread();

// Drops the key from memory, as at the start of a new run (for tests standing for one).
void forget_session_key();

}  // namespace vekora::platform
