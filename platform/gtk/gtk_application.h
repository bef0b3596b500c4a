#pragma once

#include <string_view>

#include "platform/application.h"

namespace kelvora::platform::gtk {

// Builds the GTK application (one instance per identifier and user session) and runs
// its event loop on the calling thread, which must be the main thread. Returns the
// exit status. A second start hands over to the running instance, which brings its
// main window forward, and returns 0.
int run_application(ApplicationSettings settings, ApplicationSetup setup);

// Ends the process because the application could not be built (before its event loop
// reports ready), saying so with `reason`.
[[noreturn]] void fail_build(std::string_view reason);

}  // namespace kelvora::platform::gtk
