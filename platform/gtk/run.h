#pragma once

#include "platform/application.h"
#include "platform/shell_config.h"

namespace kelvora::platform::gtk {

// Builds the GTK application (id = the configuration's identifier, one instance per
// user session) and runs its event loop on the calling thread, which must be the
// main thread. Returns the exit status. A second start hands over to the running
// instance, which brings its main window forward, and returns 0.
int run_application(ShellConfig config, ApplicationSetup setup);

}  // namespace kelvora::platform::gtk
