#pragma once

// What the asynchronous D-Bus calls of the platform share.

#include <gio/gio.h>

#include "platform/gtk/glib_holders.h"

namespace kelvora::platform::gtk {

// The desktop portal's bus name and object, for every portal interface.
inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// An asynchronous call is cancelled only as its owner goes away, which leaves
// nothing to do.
inline bool is_cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE;
}

// The outcome of an asynchronous D-Bus call: its reply, or the error it ended with.
struct BusCallOutcome {
  GVariantHolder reply;
  GErrorHolder error;

  // Finishes a `g_dbus_connection_call` in its callback.
  static BusCallOutcome finish(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    return {GVariantHolder(reply), GErrorHolder(error)};
  }

  bool cancelled() const { return is_cancelled(error.get()); }
};

}  // namespace kelvora::platform::gtk
