// The desktop's notification area as the taskbar watch sees it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zv::app {

// The window that holds the notification area now: on X11 the owner of the
// _NET_SYSTEM_TRAY_S<screen> selection; 0 when there is none or the
// platform is not X11.
std::uint32_t CurrentTrayHost();

// Screen number of an X display name (":0" -> 0, "host:1.2" -> 2).
int ScreenOfDisplayName(std::string_view display);

}  // namespace zv::app
