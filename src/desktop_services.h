#pragma once

#include "bridge/service_registry.h"

namespace kelvora::shell {

// Registers the desktop services, in this order: global-shortcut, notification,
// deep-link. Their commands arrive with the services themselves; until then each
// is registered under its name alone.
void register_desktop_services(bridge::ServiceRegistry& registry);

}  // namespace kelvora::shell
