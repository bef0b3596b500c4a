#pragma once

#include <memory>
#include <string>

#include "platform/hot_keys.h"

typedef struct _GDBusConnection GDBusConnection;  // NOLINT(modernize-use-using)

namespace kelvora::platform::gtk {

// Desktop-wide shortcuts through the desktop portal's GlobalShortcuts interface,
// the way a Wayland session offers them. Every D-Bus call is asynchronous.
std::unique_ptr<HotKeys> make_portal_hot_keys();

// Newer portals take an unsandboxed application's id from the host registry, and
// only before the connection's first portal call: this sends it first, on the
// session connection every portal call of the shell goes through.
void register_with_portal_host(GDBusConnection* connection, const std::string& app_id);

}  // namespace kelvora::platform::gtk
