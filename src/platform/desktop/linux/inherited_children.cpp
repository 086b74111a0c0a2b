#include "linux/inherited_children.hpp"

#include <glib.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vekora::platform::linux_desktop {

void collect_inherited_children() {
  // Each thread lists the children it started; those of threads the exec ended are the
  // remaining thread's now.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      // GLib waits for it (at once when it has ended already); nothing is left to do after.
      g_child_watch_add(pid, [](GPid, gint, gpointer) {}, nullptr);
    }
  }
}

}  // namespace vekora::platform::linux_desktop
