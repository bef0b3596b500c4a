#pragma once

#include <optional>
#include <vector>

#include "base/error.h"
#include "platform/window_geometry.h"
#include "platform/window_spec.h"

namespace kelvora::platform::gtk {

class GtkShellWindow;

// The default display's monitors and pointer, in physical pixels; main thread only.
std::vector<Monitor> display_monitors();
std::optional<Monitor> display_primary_monitor();
base::Result<std::optional<Monitor>> monitor_of(const GtkShellWindow& window);
base::Result<PointerPosition> pointer_position();

}  // namespace kelvora::platform::gtk
