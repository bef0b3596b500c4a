#pragma once

#include <string>

// As GTK declares it; this header stays free of GTK's so that tests can use it.
typedef struct _GtkWindow GtkWindow;  // NOLINT(modernize-use-using)

namespace kelvora::platform::gtk {

// A Wayland compositor raises a window only with an activation token from the
// action that asked for it (a notification click, a panel click, a second start).
// The desktop hands tokens over shortly before that action reaches us; the latest
// is kept here for the next present. Main thread only.
void keep_activation_token(std::string token);
// The kept token if it is still fresh, once; empty otherwise.
std::string take_activation_token();

// Shows, deiconifies and raises `window` with whatever the window system accepts as
// the user's own request: the X server's time, or the kept token under Wayland.
void present_window(GtkWindow* window);

}  // namespace kelvora::platform::gtk
