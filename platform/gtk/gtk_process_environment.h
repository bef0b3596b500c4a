#pragma once

#include "platform/process_environment.h"

namespace kelvora::platform::gtk {

// This process's environment through GLib: its variables, the home folder and the
// xdg-user-dirs folders. GLib reads HOME and user-dirs.dirs once, at first use, and
// keeps them for the life of the process.
const ProcessEnvironment& process_environment() noexcept;

}  // namespace kelvora::platform::gtk
