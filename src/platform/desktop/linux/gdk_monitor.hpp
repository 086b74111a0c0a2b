// A GDK monitor in the desktop interface's terms. Header code, so that both the desktop and the
// web views' module use it without linking each other. Internal to platform/desktop/linux.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

#include "platform/desktop/window.hpp"

namespace vekora::platform::linux_desktop {

// GDK measures in logical pixels; the interface speaks physical ones.
inline Monitor physical_monitor(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{
      {area.x * scale, area.y * scale},
      {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)},
      static_cast<double>(scale)};
}

}  // namespace vekora::platform::linux_desktop
