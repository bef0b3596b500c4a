#pragma once

#include <memory>

#include "platform/hot_keys.h"

namespace kelvora::platform::gtk {

// Desktop-wide shortcuts through key grabs on the X server, on a connection of
// their own that the main loop reads. It is opened at the first grab; a session
// without an X server (Wayland) refuses every grab.
std::unique_ptr<HotKeys> make_x11_hot_keys();

// The way the default GDK display offers desktop-wide shortcuts, chosen at the first
// grab: key grabs on an X11 display, the desktop portal on any other (Wayland).
std::unique_ptr<HotKeys> make_hot_keys();

}  // namespace kelvora::platform::gtk
