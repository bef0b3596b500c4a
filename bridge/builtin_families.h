#pragma once

#include <string_view>

#include "bridge/app_family.h"
#include "bridge/service_registry.h"

namespace kelvora::bridge {

// Registers the built-in families in the order their page scripts run (path, event,
// window, webview, app, resources, image, menu, tray), then the channel service.
// Families whose commands are not built yet answer every name "Command {} not found".
void register_builtin_families(ServiceRegistry& registry, const AppInfo& app,
                               std::string_view os_name);

}  // namespace kelvora::bridge
