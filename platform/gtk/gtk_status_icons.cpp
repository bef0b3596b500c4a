#include "platform/gtk/gtk_status_icons.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/dbusmenu_layout.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/menu_label.h"
#include "platform/status_icon_pixmap.h"

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kUnknownId = "com.canonical.dbusmenu.Error.UnknownId";

// A layout reply nests three containers per menu level and D-Bus allows 64 in all;
// hosts ask for deeper submenus by their own id when they open them.
constexpr int kMaxLayoutLevels = 8;
// The most ids one group call may name; a host names the items of one menu.
constexpr gsize kMaxGroupIds = 4096;
// Clicks waiting to be acted on; more than a person makes before the shell catches
// up come from a flood, and are answered but dropped.
constexpr std::size_t kMaxPendingClicks = 32;
// How long one turn of the main loop spends on a host's calls, so that a flood of
// them leaves the windows and pages their turns.
constexpr gint64 kHostCallTurnMicroseconds = 4000;

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>
)xml";

GDBusNodeInfo* introspection() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

bool has_items(const std::optional<MenuNode>& menu) { return menu && !menu->children.empty(); }

}  // namespace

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
  std::map<std::int32_t, GBytes*> pngs;

  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* connection = nullptr;
  guint item_object = 0;
  guint menu_object = 0;
  guint owner = 0;
  guint watch = 0;
  bool name_owned = false;
  bool watcher_present = false;
  bool closed = false;
  GtkWidget* popup = nullptr;

  // Host calls to act on: a dbusmenu call keeps its invocation to answer; a click
  // was answered when it came.
  struct HostCall {
    std::string method;
    GVariant* parameters = nullptr;
    GDBusMethodInvocation* invocation = nullptr;
  };
  std::deque<HostCall> host_calls;
  std::size_t pending_clicks = 0;
  // The position of the menu request that waits, which a newer one replaces.
  GVariant* waiting_menu = nullptr;
  guint host_call_source = 0;

  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() {
    close();
    g_object_unref(cancellable);
  }

  void set_spec(StatusIconSpec next) {
    spec = std::move(next);
    pixmap = spec.image ? status_icon_pixmap(*spec.image, spec.template_image) : ArgbPixmap{};
    clear_pngs();
    layout = DbusMenuLayout::build(spec.menu ? &*spec.menu : nullptr, next_menu_id);
  }

  void clear_pngs() {
    for (auto& [id, bytes] : pngs) g_bytes_unref(bytes);
    pngs.clear();
  }

  // Takes the item off the bus: its connection goes, and with it the name.
  void close() {
    if (closed) return;
    closed = true;
    g_cancellable_cancel(cancellable);
    if (host_call_source != 0) g_source_remove(host_call_source);
    host_call_source = 0;
    for (HostCall& call : host_calls) {
      if (call.invocation != nullptr) {
        g_dbus_method_invocation_return_dbus_error(
            call.invocation, "org.freedesktop.DBus.Error.UnknownObject", "the icon is gone");
      }
      if (call.parameters != nullptr) g_variant_unref(call.parameters);
    }
    host_calls.clear();
    pending_clicks = 0;
    if (waiting_menu != nullptr) g_variant_unref(waiting_menu);
    waiting_menu = nullptr;
    if (popup != nullptr) {
      gtk_widget_destroy(popup);
      g_object_unref(popup);
      popup = nullptr;
    }
    if (watch != 0) g_bus_unwatch_name(watch);
    if (connection != nullptr) {
      if (item_object != 0) g_dbus_connection_unregister_object(connection, item_object);
      if (menu_object != 0) g_dbus_connection_unregister_object(connection, menu_object);
      // What is queued goes out first: a handler may take the icon away while the
      // host's call that reached it is answered, and closing drops unsent messages.
      // GLib releases an owned name with a blocking call unless its connection is
      // closed; the closing gives the name up anyway, so the owner goes after it.
      g_dbus_connection_flush(
          connection, nullptr,
          [](GObject* source, GAsyncResult* flushed, gpointer owner_id) {
            g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), flushed, nullptr);
            g_dbus_connection_close(
                G_DBUS_CONNECTION(source), nullptr,
                [](GObject* closed_source, GAsyncResult* result, gpointer name_owner) {
                  g_dbus_connection_close_finish(G_DBUS_CONNECTION(closed_source), result, nullptr);
                  if (const guint id = GPOINTER_TO_UINT(name_owner); id != 0) g_bus_unown_name(id);
                },
                owner_id);
          },
          GUINT_TO_POINTER(owner));
      g_object_unref(connection);
      connection = nullptr;
    }
    clear_pngs();
  }

  void emit(const char* path, const char* interface, const char* signal, GVariant* args) const {
    if (connection == nullptr) {
      if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    g_dbus_connection_emit_signal(connection, nullptr, path, interface, signal, args, nullptr);
  }
};

namespace {

using Item = GtkStatusIcons::Item;
using ItemPtr = std::shared_ptr<Item>;
using Weak = std::weak_ptr<Item>;

void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

ItemPtr lock(gpointer data) {
  ItemPtr item = static_cast<Weak*>(data)->lock();
  return item && !item->closed ? item : nullptr;
}

// The item a method call is for; a call to an icon that is gone is answered here.
ItemPtr lock_for_call(gpointer data, GDBusMethodInvocation* invocation) {
  ItemPtr item = lock(data);
  if (!item) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownObject", "the icon is gone");
  }
  return item;
}

GVariant* pixmap_variant(const ArgbPixmap& pixmap) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!pixmap.argb.empty()) {
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// ---- StatusNotifierItem ----

GVariant* item_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                        GError** error, gpointer data) {
  ItemPtr item = lock(data);
  if (!item) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
    return nullptr;
  }
  const StatusIconSpec& spec = item->spec;
  const std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(spec.id.c_str());
  if (property == "Title") {
    return g_variant_new_string(shown_status_icon_title(spec, item->default_title).c_str());
  }
  if (property == "Status") return g_variant_new_string(spec.visible ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return pixmap_variant(item->pixmap);
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return empty_pixmaps();
  if (property == "ToolTip") {
    // A page's text is the body under the application's name, never the heading.
    if (spec.page_made) {
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), item->default_title.c_str(),
                           spec.tooltip.c_str());
    }
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), spec.tooltip.c_str(), "");
  }
  if (property == "ItemIsMenu") {
    return g_variant_new_boolean(spec.menu_on_left_click && has_items(spec.menu));
  }
  if (property == "Menu") {
    // An icon without a menu has no Menu property at all (GetAll leaves it out): some
    // hosts take any path, "/" too, for a menu, show nothing and lose the next click.
    if (has_items(spec.menu)) return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "the icon has no menu");
    return nullptr;
  }
  return g_variant_new_string("");  // the icon, overlay and attention names: none
}

void popup_menu(const ItemPtr& item, int x, int y);

StatusIconEvent click(const Item& item, PointerButton button, PointerButtonState state, int x,
                      int y) {
  StatusIconEvent event;
  event.kind = StatusIconEvent::Kind::kClick;
  event.icon_id = item.spec.id;
  event.pointer = {static_cast<double>(x), static_cast<double>(y)};
  event.icon_rect = {{x, y}, {0, 0}};
  event.button = button;
  event.state = state;
  return event;
}

// A handler may remove the icon or run a nested loop; each gets its own copy and
// the item is checked again after it.
void deliver(const ItemPtr& item, const StatusIconEvent& event) {
  if (item->closed || !item->handlers.on_event) return;
  auto handler = item->handlers.on_event;
  handler(event);
}

void queue_host_call(const ItemPtr& item, Item::HostCall call);

void item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  ItemPtr item = lock_for_call(data, invocation);
  if (!item) return;
  const std::string_view name = method;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Scroll") return;
  // A Wayland panel sends this just before the click it belongs to, so that the
  // window the click raises may take the focus.
  if (name == "ProvideXdgActivationToken") {
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    keep_activation_token(token);
    return;
  }
  // Only the newest menu request matters: one that waits takes the new position.
  if (name == "ContextMenu" && item->waiting_menu != nullptr) {
    g_variant_unref(item->waiting_menu);
    item->waiting_menu = g_variant_ref(parameters);
    return;
  }
  if (item->pending_clicks >= kMaxPendingClicks) return;
  ++item->pending_clicks;
  if (name == "ContextMenu") {
    item->waiting_menu = g_variant_ref(parameters);
    queue_host_call(item, {std::string(name), nullptr, nullptr});
  } else {
    queue_host_call(item, {std::string(name), g_variant_ref(parameters), nullptr});
  }
}

void act_on_click(const ItemPtr& item, std::string_view name, GVariant* parameters) {
  gint32 x = 0;
  gint32 y = 0;
  g_variant_get(parameters, "(ii)", &x, &y);
  PointerButton button = PointerButton::kLeft;
  bool show_menu = false;
  if (name == "Activate") {
    show_menu = item->spec.menu_on_left_click && has_items(item->spec.menu);
  } else if (name == "SecondaryActivate") {
    button = PointerButton::kMiddle;
  } else {
    button = PointerButton::kRight;
    show_menu = has_items(item->spec.menu);
  }
  deliver(item, click(*item, button, PointerButtonState::kDown, x, y));
  if (show_menu && !item->closed) popup_menu(item, x, y);
  deliver(item, click(*item, button, PointerButtonState::kUp, x, y));
}

// ---- the menu as a GtkMenu, popped up for ContextMenu ----

void choose(const ItemPtr& item, const std::string& node_id, std::optional<StandardAction> action) {
  if (item->closed) return;
  if (action == StandardAction::kQuit) {
    if (auto quit = item->quit; quit && *quit) (*quit)();
    return;
  }
  if (!item->handlers.on_menu || node_id.empty()) return;
  auto handler = item->handlers.on_menu;
  handler(node_id);
}

struct Choice {
  Weak item;
  std::string node_id;
  std::optional<StandardAction> action;
};

// A check item's new state is the model's to decide, through the handler.
void on_gtk_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<Choice*>(data);
  if (ItemPtr item = choice->item.lock()) choose(item, choice->node_id, choice->action);
}

void fill_gtk_menu(const ItemPtr& item, GtkWidget* menu, const DbusMenuItem& parent) {
  for (std::int32_t id : parent.children) {
    const DbusMenuItem* entry = item->layout.find(id);
    if (entry == nullptr) continue;
    const auto text = [&](const char* name) {
      auto it = entry->properties.find(name);
      return it == entry->properties.end() ? std::string() : std::get<std::string>(it->second);
    };
    GtkWidget* widget = nullptr;
    if (text("type") == "separator") {
      widget = gtk_separator_menu_item_new();
    } else if (text("toggle-type") == "checkmark") {
      widget = gtk_check_menu_item_new_with_mnemonic(text("label").c_str());
      const bool active = std::get<std::int32_t>(entry->properties.at("toggle-state")) == 1;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), active ? TRUE : FALSE);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(text("label").c_str());
    }
    if (auto enabled = entry->properties.find("enabled"); enabled != entry->properties.end()) {
      gtk_widget_set_sensitive(widget, std::get<bool>(enabled->second) ? TRUE : FALSE);
    }
    if (text("children-display") == "submenu") {
      GtkWidget* submenu = gtk_menu_new();
      fill_gtk_menu(item, submenu, *entry);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else if (text("type") != "separator") {
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_gtk_activate),
          new Choice{item, entry->node_id, entry->action},
          [](gpointer choice, GClosure*) { delete static_cast<Choice*>(choice); },
          G_CONNECT_DEFAULT);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

// The host gave only a position on the screen, so the menu is placed at a point of
// the root window.
void popup_menu(const ItemPtr& item, int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return;
  if (item->popup != nullptr) {
    gtk_widget_destroy(item->popup);
    g_object_unref(item->popup);
  }
  item->popup = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  fill_gtk_menu(item, item->popup, item->layout.root());
  gtk_widget_show_all(item->popup);
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  const GdkRectangle rect{x / scale, y / scale, 0, 0};
  // GTK takes the pointer and keyboard to grab from the event that opens a menu; a
  // host's call has none, so the seat's pointer stands in for a right press.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = rect.x;
  trigger->button.y_root = rect.y;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root))) {
    gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  }
  gtk_menu_popup_at_rect(GTK_MENU(item->popup), root, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

// ---- com.canonical.dbusmenu ----

GBytes* png_of(Item& item, std::int32_t id, const OwnedImage& image) {
  if (auto it = item.pngs.find(id); it != item.pngs.end()) return it->second;
  GBytes* bytes = nullptr;
  if (image.rgba.size() == std::size_t{image.width} * image.height * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
      bytes = g_bytes_new_take(buffer, size);
    }
    g_object_unref(pixbuf);
  }
  if (bytes == nullptr) bytes = g_bytes_new(nullptr, 0);
  item.pngs.emplace(id, bytes);
  return bytes;
}

GVariant* value_variant(Item& item, std::int32_t id, const DbusMenuValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // Menu texts come from pages; D-Bus strings must be UTF-8.
    if (g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return g_variant_new_string(text->c_str());
    }
    g_autofree char* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
    return g_variant_new_string(valid);
  }
  if (const auto* flag = std::get_if<bool>(&value)) return g_variant_new_boolean(*flag);
  if (const auto* number = std::get_if<std::int32_t>(&value)) return g_variant_new_int32(*number);
  const SharedImage& image = std::get<SharedImage>(value);
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, png_of(item, id, *image), TRUE);
}

bool wanted(const char* const* names, const std::string& name) {
  if (names == nullptr || names[0] == nullptr) return true;
  for (const char* const* at = names; *at != nullptr; ++at) {
    if (name == *at) return true;
  }
  return false;
}

GVariant* properties_variant(Item& item, const DbusMenuItem& entry, const char* const* names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : entry.properties) {
    if (!wanted(names, name)) continue;
    g_variant_builder_add(&builder, "{sv}", name.c_str(), value_variant(item, entry.id, value));
  }
  return g_variant_builder_end(&builder);
}

GVariant* layout_variant(Item& item, const DbusMenuItem& entry, int levels,
                         const char* const* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (levels > 0) {
    for (std::int32_t id : entry.children) {
      if (const DbusMenuItem* child = item.layout.find(id)) {
        g_variant_builder_add(&children, "v", layout_variant(item, *child, levels - 1, names));
      }
    }
  }
  return g_variant_new("(i@a{sv}av)", entry.id, properties_variant(item, entry, names), &children);
}

void unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
  g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId,
                                             ("no menu item " + std::to_string(id)).c_str());
}

// A click on an item of the current layout; ids of older layouts are unknown.
bool menu_event(const ItemPtr& item, std::int32_t id, std::string_view event,
                std::vector<std::pair<std::string, std::optional<StandardAction>>>& chosen) {
  const DbusMenuItem* entry = item->layout.find(id);
  if (entry == nullptr) return false;
  if (event == "clicked" && item->layout.clickable(id))
    chosen.emplace_back(entry->node_id, entry->action);
  return true;
}

void answer_menu_call(const ItemPtr& item, std::string_view name, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    g_autofree const char** names = nullptr;
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &names);
    const DbusMenuItem* entry = item->layout.find(parent);
    if (entry == nullptr) return unknown_id(invocation, parent);
    const int levels = depth < 0 ? kMaxLayoutLevels : std::min(depth, kMaxLayoutLevels);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", item->revision,
                                  layout_variant(*item, *entry, levels, names)));
  } else if (name == "GetGroupProperties") {
    g_autoptr(GVariant) ids = g_variant_get_child_value(parameters, 0);
    g_autofree const char** names = nullptr;
    g_variant_get_child(parameters, 1, "^a&s", &names);
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, 4));
    if (count > kMaxGroupIds) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_LIMITS_EXCEEDED,
                                            "too many ids");
      return;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (gsize i = 0; i < count; ++i) {
      if (const DbusMenuItem* entry = item->layout.find(values[i])) {
        g_variant_builder_add(&builder, "(i@a{sv})", entry->id,
                              properties_variant(*item, *entry, names));
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const char* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    const DbusMenuItem* entry = item->layout.find(id);
    if (entry == nullptr) return unknown_id(invocation, id);
    std::optional<DbusMenuValue> value;
    if (auto it = entry->properties.find(property); it != entry->properties.end()) {
      value = it->second;
    } else {
      value = DbusMenuLayout::default_value(property);
    }
    if (!value) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "unknown property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(v)", value_variant(*item, id, *value)));
  } else if (name == "Event" || name == "EventGroup") {
    std::vector<std::pair<std::string, std::optional<StandardAction>>> chosen;
    if (name == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (!menu_event(item, id, event, chosen)) return unknown_id(invocation, id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_autoptr(GVariant) events = g_variant_get_child_value(parameters, 0);
      const gsize count = g_variant_n_children(events);
      if (count > kMaxGroupIds) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                              G_DBUS_ERROR_LIMITS_EXCEEDED, "too many events");
        return;
      }
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gsize failed = 0;
      for (gsize i = 0; i < count; ++i) {
        gint32 id = 0;
        const char* event = nullptr;
        g_variant_get_child(events, i, "(i&svu)", &id, &event, nullptr, nullptr);
        if (!menu_event(item, id, event, chosen)) {
          g_variant_builder_add(&errors, "i", id);
          ++failed;
        }
      }
      if (count > 0 && failed == count) {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "no such menu items");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    }
    for (const auto& [node_id, action] : chosen) choose(item, node_id, action);
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (item->layout.find(id) == nullptr) return unknown_id(invocation, id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    g_autoptr(GVariant) ids = g_variant_get_child_value(parameters, 0);
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, 4));
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    for (gsize i = 0; i < count && i < kMaxGroupIds; ++i) {
      if (item->layout.find(values[i]) == nullptr) g_variant_builder_add(&errors, "i", values[i]);
    }
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method");
  }
}

void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  ItemPtr item = lock_for_call(data, invocation);
  if (!item) return;
  queue_host_call(item, {method, g_variant_ref(parameters), invocation});
}

// GDBus gives every call a main-loop turn of its own, all in one go: a flood of them
// would hold the loop until the last is done. The calls wait here instead, in their
// order, and each turn of the loop acts on them for a bounded time.
gboolean act_on_host_calls(gpointer data) {
  ItemPtr item = lock(data);
  if (!item) return G_SOURCE_REMOVE;
  const gint64 until = g_get_monotonic_time() + kHostCallTurnMicroseconds;
  do {
    Item::HostCall call = std::move(item->host_calls.front());
    item->host_calls.pop_front();
    if (call.invocation != nullptr) {
      answer_menu_call(item, call.method, call.parameters, call.invocation);
    } else {
      --item->pending_clicks;
      if (call.parameters == nullptr) std::swap(call.parameters, item->waiting_menu);
      act_on_click(item, call.method, call.parameters);
    }
    g_variant_unref(call.parameters);
    // A handler may have taken the icon away, which ends this source.
    if (item->closed) return G_SOURCE_REMOVE;
  } while (!item->host_calls.empty() && g_get_monotonic_time() < until);
  if (!item->host_calls.empty()) return G_SOURCE_CONTINUE;
  item->host_call_source = 0;
  return G_SOURCE_REMOVE;
}

void queue_host_call(const ItemPtr& item, Item::HostCall call) {
  item->host_calls.push_back(std::move(call));
  if (item->host_call_source != 0) return;
  item->host_call_source =
      g_idle_add_full(G_PRIORITY_DEFAULT, act_on_host_calls, new Weak(item), delete_weak);
}

GVariant* menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                        GError**, gpointer) {
  const std::string_view property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

// ---- the bus ----

void on_registered(GObject* source, GAsyncResult* result, gpointer) {
  // No watcher, a refusal or a timeout: the icon waits for the next watcher.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void register_with_watcher(const ItemPtr& item) {
  if (!item->name_owned || !item->watcher_present || item->connection == nullptr) return;
  g_dbus_connection_call(item->connection, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", item->bus_name.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, GtkStatusIcons::kCallTimeoutMs,
                         item->cancellable, on_registered, nullptr);
}

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  if (ItemPtr item = lock(data)) {
    item->name_owned = true;
    register_with_watcher(item);
  }
}

void on_name_lost(GDBusConnection*, const char*, gpointer data) {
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
  if (ItemPtr item = lock(data)) item->watcher_present = false;
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  if (error != nullptr) g_error_free(error);
  ItemPtr item = weak->lock();
  if (connection == nullptr) return;
  if (!item || item->closed) {
    g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
    g_object_unref(connection);
    return;
  }
  item->connection = connection;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  static const GDBusInterfaceVTable item_vtable{item_call, item_property, nullptr, {}};
  static const GDBusInterfaceVTable menu_vtable{menu_call, menu_property, nullptr, {}};
  item->item_object = g_dbus_connection_register_object(
      connection, kItemPath, g_dbus_node_info_lookup_interface(introspection(), kItemInterface),
      &item_vtable, new Weak(item), delete_weak, nullptr);
  item->menu_object = g_dbus_connection_register_object(
      connection, kMenuPath, g_dbus_node_info_lookup_interface(introspection(), kMenuInterface),
      &menu_vtable, new Weak(item), delete_weak, nullptr);
  item->owner = g_bus_own_name_on_connection(connection, item->bus_name.c_str(),
                                             G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                             on_name_lost, new Weak(item), delete_weak);
  item->watch = g_bus_watch_name_on_connection(connection, kWatcherName,
                                               G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                               on_watcher_vanished, new Weak(item), delete_weak);
}

}  // namespace

GtkStatusIcons::GtkStatusIcons(std::string default_title)
    : default_title_(std::move(default_title)), quit_(std::make_shared<std::function<void()>>()) {}

GtkStatusIcons::~GtkStatusIcons() {
  for (auto& [id, item] : items_) item->close();
}

void GtkStatusIcons::attach(std::string address) {
  if (!address_.empty() || address.empty()) return;
  address_ = std::move(address);
  for (auto& [id, item] : items_) connect(item);
}

void GtkStatusIcons::set_quit_handler(std::function<void()> quit) { *quit_ = std::move(quit); }

void GtkStatusIcons::connect(const std::shared_ptr<Item>& item) {
  g_dbus_connection_new_for_address(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, item->cancellable, on_connected, new Weak(item));
}

base::Result<void> GtkStatusIcons::add(StatusIconSpec spec, StatusIconHandlers handlers) {
  if (items_.contains(spec.id)) {
    return base::fail("a status-bar icon with the id `" + spec.id + "` already exists");
  }
  auto item = std::make_shared<Item>();
  item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                   std::to_string(++next_bus_number_);
  item->default_title = default_title_;
  item->quit = quit_;
  item->handlers = std::move(handlers);
  const std::string id = spec.id;
  item->set_spec(std::move(spec));
  items_.emplace(id, item);
  if (!address_.empty()) connect(item);
  return {};
}

base::Result<void> GtkStatusIcons::update(StatusIconSpec spec) {
  auto it = items_.find(spec.id);
  if (it == items_.end()) return base::fail("no status-bar icon with the id `" + spec.id + "`");
  Item& item = *it->second;
  const StatusIconSpec old = item.spec;
  const ArgbPixmap old_pixmap = item.pixmap;
  item.set_spec(std::move(spec));
  ++item.revision;
  const StatusIconSpec& now = item.spec;
  if (item.pixmap != old_pixmap) item.emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (now.title != old.title) item.emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  if (now.tooltip != old.tooltip) item.emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  if (now.visible != old.visible) {
    item.emit(kItemPath, kItemInterface, "NewStatus",
              g_variant_new("(s)", now.visible ? "Active" : "Passive"));
  }
  // Every rebuild numbers the entries afresh, so hosts read the layout again.
  item.emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", item.revision, 0));
  return {};
}

void GtkStatusIcons::remove(std::string_view id) {
  auto it = items_.find(id);
  if (it == items_.end()) return;
  std::shared_ptr<Item> item = std::move(it->second);
  items_.erase(it);
  item->close();
}

std::vector<std::string> GtkStatusIcons::ids() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const auto& [id, item] : items_) out.push_back(id);
  return out;
}

}  // namespace kelvora::platform::gtk
