#pragma once

#include <string_view>

#include "bridge/app_service.h"
#include "bridge/service_registry.h"

namespace kelvora::shell {

// Registers the desktop services, in this order: global-shortcut, notification,
// deep-link. The notification service titles a notification without one with the
// product name. Services whose commands are not built yet are registered under
// their name alone.
void register_desktop_services(bridge::ServiceRegistry& registry, const bridge::AppInfo& app);

// Every service of the application in registration order: the desktop services,
// then the built-in services and the channel service. Their page scripts run in
// this order.
void register_application_services(bridge::ServiceRegistry& registry, const bridge::AppInfo& app,
                                   std::string_view os_name);

}  // namespace kelvora::shell
