#pragma once

// What the parts of a status icon share: the item's state, and the entry points the
// item, its dbusmenu server, its popup menu and its bus connection offer each other.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dbusmenu_layout.h"
#include "platform/gtk/glib_holders.h"
#include "platform/gtk/gtk_status_icons.h"
#include "platform/status_icon_pixmap.h"

namespace kelvora::platform::gtk {

inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

struct GtkStatusIcons::Item {
  StatusIconSpec spec;
  StatusIconHandlers handlers;
  std::string bus_name;
  std::string default_title;
  std::shared_ptr<std::function<void()>> quit;

  ArgbPixmap pixmap;
  DbusMenuLayout layout;
  std::int32_t next_menu_id = 1;
  std::uint32_t revision = 1;
  // PNG bytes of item images, made once per layout.
  std::map<std::int32_t, GBytesHolder> pngs;

  GObjectHolder<GCancellable> cancellable{g_cancellable_new()};
  GObjectHolder<GDBusConnection> connection;
  guint item_object = 0;
  guint menu_object = 0;
  guint owner = 0;
  guint watch = 0;
  bool name_owned = false;
  bool watcher_present = false;
  bool closed = false;
  GObjectHolder<GtkWidget> popup;

  // Host calls to act on: a dbusmenu call keeps its invocation to answer; a click
  // was answered when it came.
  struct HostCall {
    std::string method;
    GVariantHolder parameters;
    GDBusMethodInvocation* invocation = nullptr;
  };
  std::deque<HostCall> host_calls;
  std::size_t pending_clicks = 0;
  // What waits of the dbusmenu calls, in all and by the caller's bus name.
  struct Waiting {
    std::size_t calls = 0;
    std::size_t bytes = 0;
  };
  Waiting waiting_in_all;
  std::map<std::string, Waiting, std::less<>> waiting_by_caller;
  // The position of the menu request that waits, which a newer one replaces.
  GVariantHolder waiting_menu;
  guint host_call_source = 0;

  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() { close(); }

  void set_spec(StatusIconSpec next);
  // Takes the item off the bus: its connection goes, and with it the name.
  void close();
  // `args` may be floating; it is taken either way.
  void emit(const char* path, const char* interface, const char* signal, GVariant* args) const;
};

namespace status_icon {

using Item = GtkStatusIcons::Item;
using ItemPtr = std::shared_ptr<Item>;
using Weak = std::weak_ptr<Item>;

// User data of GLib callbacks holds a Weak, freed by this.
void delete_weak(gpointer data);
// The item the data names, unless it is gone or closed.
ItemPtr lock(gpointer data);
// The item a method call is for; a call to an icon that is gone is answered here.
ItemPtr lock_for_call(gpointer data, GDBusMethodInvocation* invocation);
void answer_gone(GDBusMethodInvocation* invocation);

bool has_items(const std::optional<MenuNode>& menu);
// An interface of the item's introspection data.
GDBusInterfaceInfo* interface_info(const char* name);

// The StatusNotifierItem.
extern const GDBusInterfaceVTable kItemVtable;
// Acts on Activate, SecondaryActivate or ContextMenu with their (x, y).
void act_on_click(const ItemPtr& item, std::string_view name, GVariant* parameters);

// The dbusmenu server.
extern const GDBusInterfaceVTable kMenuVtable;
void answer_menu_call(const ItemPtr& item, std::string_view name, GVariant* parameters,
                      GDBusMethodInvocation* invocation);

// The menu as a GtkMenu, popped up for ContextMenu at a point of the screen.
void popup_menu(const ItemPtr& item, int x, int y);
// A menu item the user chose, by its node id or standard action.
void choose(const ItemPtr& item, const std::string& node_id, std::optional<StandardAction> action);

// Host calls wait their turn of the main loop here.
void queue_host_call(const ItemPtr& item, Item::HostCall call);

}  // namespace status_icon

}  // namespace kelvora::platform::gtk
