#pragma once

#include "platform/application.h"

namespace kelvora::platform::gtk {

// Builds the GTK application (one instance per identifier and user session) and runs
// its event loop on the calling thread, which must be the main thread. Returns the
// exit status. A second start hands over to the running instance, which brings its
// main window forward, and returns 0.
int run_application(ApplicationSettings settings, ApplicationSetup setup);

}  // namespace kelvora::platform::gtk
