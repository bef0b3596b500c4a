/*
 * Brings each icon onto the session bus over a connection of its own and announces it to the
 * watcher. When the connection opens, the item and its menu are exported, then the name is
 * requested and the watcher's name is watched. The last two answer in either order, and
 * registration goes out once both are there. Callbacks hold weak pointers, so a pending one does
 * not keep a removed icon alive.
 */
#include <memory>

#include "platform/gtk/gtk_bus_calls.h"
#include "platform/gtk/gtk_status_icons_item.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

namespace status_icon {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  // No watcher, a refusal or a timeout: the icon waits for the next watcher.
  (void)BusCallOutcome::finish(source, result);
}

void register_with_watcher(const ItemPtr& item) {
  // Both the name and the watcher callbacks come here, and the one that arrives second gets
  // through. Registering earlier would announce a name the icon does not own yet.
  if (!item->name_owned || !item->watcher_present || !item->connection) return;
  // Without auto-start the call does not launch a watcher; it reaches only one that is already
  // running.
  g_dbus_connection_call(item->connection.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", item->bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, GtkStatusIcons::kCallTimeoutMs,
                         item->cancellable.get(), on_registered, nullptr);
}

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  if (ItemPtr item = lock(data)) {
    item->name_owned = true;
    register_with_watcher(item);
  }
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
  // GLib also calls this when the name could not be had in the first place, not just when it is
  // lost later.
  if (ItemPtr item = lock(data)) item->name_owned = false;
}

// Called for every new owner of the watcher's name, so a restarted watcher hears of
// the icon again.
void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
  if (ItemPtr item = lock(data)) {
    item->watcher_present = true;
    register_with_watcher(item);
  }
}

void on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  // The icon stays exported and keeps its name; only the next registration waits for a new
  // watcher.
  if (ItemPtr item = lock(data)) item->watcher_present = false;
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the Weak allocated in connect, so every return below frees it.
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  GError* failure = nullptr;
  GObjectHolder<GDBusConnection> made(g_dbus_connection_new_for_address_finish(result, &failure));
  const GErrorHolder error(failure);
  ItemPtr item = weak->lock();
  if (!made) return;
  // The icon may have been removed while the connection was opening; nobody else would close it
  // then.
  if (!item || item->closed) {
    g_dbus_connection_close(made.get(), nullptr, nullptr, nullptr);
    return;
  }
  item->connection = std::move(made);
  GDBusConnection* connection = item->connection.get();
  // With this flag on, GLib would end the whole process when the bus drops the connection.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The objects are exported before the name is requested, so a host that finds the name finds
  // them too. Each registration has its own Weak because GLib frees each separately; a shared one
  // would be freed twice.
  item->item_object =
      g_dbus_connection_register_object(connection, kItemPath, interface_info(kItemInterface),
                                        &kItemVtable, new Weak(item), delete_weak, nullptr);
  item->menu_object =
      g_dbus_connection_register_object(connection, kMenuPath, interface_info(kMenuInterface),
                                        &kMenuVtable, new Weak(item), delete_weak, nullptr);
  // Without queueing, a name already taken is refused at once through on_name_lost.
  item->owner = g_bus_own_name_on_connection(connection, item->bus_name.c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                             on_name_lost, new Weak(item), delete_weak);
  // GLib reports the current state after the watch starts, so a watcher already running is noticed
  // as well.
  item->watch = g_bus_watch_name_on_connection(connection, kWatcherName,
                                               G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                               on_watcher_vanished, new Weak(item), delete_weak);
}

}  // namespace
}  // namespace status_icon

void GtkStatusIcons::connect(const std::shared_ptr<Item>& item) {
  assert_main_thread();
  // The cancellable is the one close() cancels, so removing an icon also stops a connection still
  // opening. GLib runs on_connected in that case too, which frees the Weak.
  g_dbus_connection_new_for_address(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, item->cancellable.get(), status_icon::on_connected, new status_icon::Weak(item));
}

}  // namespace kelvora::platform::gtk
