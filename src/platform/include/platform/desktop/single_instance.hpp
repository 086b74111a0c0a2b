// One running copy of the program per user.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace vekora::platform {

// Held by the running copy for its whole life; its lock and socket are not inherited by
// programs it starts (a restart through exec releases them).
class SingleInstanceGuard {
 public:
  // Runs on the main thread for each later launch, with its arguments and working folder.
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;
  virtual ~SingleInstanceGuard() = default;
  // Starts taking hand-overs on the default GLib main context; call it on the main thread.
  // Launches made before are kept waiting (each for its own time limit) until then.
  virtual Status listen(Handler handler) = 0;
};

// This launch was handed to the copy that already runs; the process should end with code 0.
struct HandedOver {};

inline constexpr std::chrono::milliseconds HANDOVER_LIMIT{10'000};

// Either becomes the running copy (the guard) or hands this launch's arguments and working
// folder to the running copy, waiting at most handover_limit for it to take them. The lock
// and socket live in the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/<identifier>-<uid>),
// named after identifier. Fails when the folder isn't private to the user, or when the
// running copy doesn't take the launch in time (it is hung: this launch should end with an
// error, since starting a second copy beside it would fight over the hotkey and the files).
Result<std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>> acquire_single_instance(
    std::string_view identifier, const std::vector<std::string>& args,
    std::chrono::milliseconds handover_limit = HANDOVER_LIMIT);

}  // namespace vekora::platform
