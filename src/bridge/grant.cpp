/*
 * Defines the program's single grant and checks operations against it. The origin test comes
 * first; then the window label and the operation name must each appear in the grant's lists,
 * compared exactly.
 */
#include "bridge/grant.hpp"

#include <algorithm>

namespace vekora::bridge {

const Capability& window_capability() {
  static const Capability capability{
      "main-capability",
      {"main", "overlay"},
      true,
      {std::string(OP_APP_VERSION), std::string(OP_EVENT_LISTEN), std::string(OP_EVENT_UNLISTEN),
       std::string(OP_EVENT_EMIT), std::string(OP_WINDOW_HIDE), std::string(OP_WINDOW_SET_SIZE)},
  };
  return capability;
}

bool allows(const Capability& capability, std::string_view window_label, bool local,
            std::string_view operation) {
  // A non-local page is refused before either list is searched.
  if (capability.local_only && !local) return false;
  const auto has = [](const std::vector<std::string>& list, std::string_view v) {
    return std::find(list.begin(), list.end(), v) != list.end();
  };
  return has(capability.windows, window_label) && has(capability.permissions, operation);
}

}  // namespace vekora::bridge
