// The children a process holds from the program image it replaced. Internal to
// platform/desktop/linux.
#pragma once

namespace vekora::platform::linux_desktop {

// A restart execs the program in the same process (GtkDesktop::restart), and a process keeps its
// children across an exec: the web views' helper processes of the copy before end when their
// sockets close with the exec, but only their parent can collect them and the new copy never
// started them. Call before this process starts a child of its own: every child it has then
// is such a leftover, and is collected when it ends.
void collect_inherited_children();

}  // namespace vekora::platform::linux_desktop
