#pragma once

#include <span>

#include "bridge/permissions.h"

namespace kelvora::services {

// The application's permission catalogue: the bridge's keys and the desktop
// services', each service's read from its command table.
std::span<const bridge::PermissionKey> permission_catalogue() noexcept;

}  // namespace kelvora::services
