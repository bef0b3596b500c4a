#include "platform/gtk/gtk_status_icons_item.h"

#include <utility>

#include "platform/gtk/gtk_activation.h"

namespace kelvora::platform::gtk {

extern const std::string_view kStatusIconInterfaces;

namespace {

// Clicks waiting to be acted on; more than a person makes before the shell catches
// up come from a flood, and are answered but dropped.
constexpr std::size_t kMaxPendingClicks = 32;

}  // namespace

void GtkStatusIcons::Item::set_spec(StatusIconSpec next) {
  spec = std::move(next);
  pixmap = spec.image ? status_icon_pixmap(*spec.image, spec.template_image) : ArgbPixmap{};
  pngs.clear();
  layout = DbusMenuLayout::build(spec.menu ? &*spec.menu : nullptr, next_menu_id);
}

void GtkStatusIcons::Item::close() {
  if (closed) return;
  closed = true;
  g_cancellable_cancel(cancellable.get());
  if (host_call_source != 0) g_source_remove(host_call_source);
  host_call_source = 0;
  for (HostCall& call : host_calls) {
    if (call.invocation != nullptr) status_icon::answer_gone(call.invocation);
  }
  host_calls.clear();
  pending_clicks = 0;
  waiting_in_all = {};
  waiting_by_caller.clear();
  waiting_menu.reset();
  if (popup) gtk_widget_destroy(popup.get());
  popup.reset();
  if (watch != 0) g_bus_unwatch_name(watch);
  if (connection) {
    if (item_object != 0) g_dbus_connection_unregister_object(connection.get(), item_object);
    if (menu_object != 0) g_dbus_connection_unregister_object(connection.get(), menu_object);
    // What is queued goes out first: a handler may take the icon away while the
    // host's call that reached it is answered, and closing drops unsent messages.
    // GLib releases an owned name with a blocking call unless its connection is
    // closed; the closing gives the name up anyway, so the owner goes after it.
    g_dbus_connection_flush(
        connection.get(), nullptr,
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
    connection.reset();
  }
  pngs.clear();
}

void GtkStatusIcons::Item::emit(const char* path, const char* interface, const char* signal,
                                GVariant* args) const {
  const GVariantHolder held = sink_variant(args);
  if (!connection) return;
  g_dbus_connection_emit_signal(connection.get(), nullptr, path, interface, signal, held.get(),
                                nullptr);
}

namespace status_icon {

void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

ItemPtr lock(gpointer data) {
  ItemPtr item = static_cast<Weak*>(data)->lock();
  return item && !item->closed ? item : nullptr;
}

void answer_gone(GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                             "the icon is gone");
}

ItemPtr lock_for_call(gpointer data, GDBusMethodInvocation* invocation) {
  ItemPtr item = lock(data);
  if (!item) answer_gone(invocation);
  return item;
}

bool has_items(const std::optional<MenuNode>& menu) { return menu && !menu->children.empty(); }

GDBusInterfaceInfo* interface_info(const char* name) {
  static GDBusNodeInfo* info =
      g_dbus_node_info_new_for_xml(std::string(kStatusIconInterfaces).c_str(), nullptr);
  return g_dbus_node_info_lookup_interface(info, name);
}

namespace {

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
  if (name == "ContextMenu" && item->waiting_menu) {
    item->waiting_menu = GVariantHolder::share(parameters);
    return;
  }
  if (item->pending_clicks >= kMaxPendingClicks) return;
  ++item->pending_clicks;
  if (name == "ContextMenu") {
    item->waiting_menu = GVariantHolder::share(parameters);
    queue_host_call(item, {std::string(name), {}, nullptr});
  } else {
    queue_host_call(item, {std::string(name), GVariantHolder::share(parameters), nullptr});
  }
}

}  // namespace

const GDBusInterfaceVTable kItemVtable{item_call, item_property, nullptr, {}};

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

}  // namespace status_icon

}  // namespace kelvora::platform::gtk
