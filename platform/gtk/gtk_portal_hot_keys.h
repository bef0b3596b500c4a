#pragma once

#include <memory>
#include <string>

#include "platform/hot_keys.h"

namespace kelvora::platform::gtk {

// Desktop-wide shortcuts through the desktop portal's GlobalShortcuts interface,
// the way a Wayland session offers them. `app_id` is registered with the portal
// where it asks unsandboxed applications for one. Every D-Bus call is asynchronous.
std::unique_ptr<HotKeys> make_portal_hot_keys(std::string app_id);

}  // namespace kelvora::platform::gtk
