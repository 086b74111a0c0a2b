// One running copy of the program per user.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace vekora::platform {

// Held by the running copy for its whole life.
class SingleInstanceGuard {
 public:
  // Runs on the main thread for each later launch, with its arguments and working folder.
  using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;
  virtual ~SingleInstanceGuard() = default;
  // Starts taking hand-overs; call once the main loop exists.
  virtual Status listen(Handler handler) = 0;
};

// This launch was handed to the copy that already runs; the process should end with code 0.
struct HandedOver {};

// Either becomes the running copy (the guard) or hands this launch's arguments and working
// folder to the running copy, waiting at most 10 s for it to take them.
Result<std::variant<std::unique_ptr<SingleInstanceGuard>, HandedOver>> acquire_single_instance(
    std::string_view identifier, const std::vector<std::string>& args);

}  // namespace vekora::platform
