/*
 * Answers the com.canonical.dbusmenu calls by which a status icon host reads an item's menu and
 * reports clicks in it. menu_call only queues a call with its parameters and invocation;
 * answer_menu_call picks the answer by method name and builds it from item->layout as it is at
 * that moment. Layout, group and single-property replies share value_variant, which keeps encoded
 * pictures in item.pngs. Click events are first gathered as copies, and choose acts on them after
 * the reply is sent.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_status_icons_item.h"

namespace kelvora::platform::gtk::status_icon {

namespace {

constexpr const char* kUnknownId = "com.canonical.dbusmenu.Error.UnknownId";
// A layout reply nests three containers per menu level and D-Bus allows 64 in all;
// hosts ask for deeper submenus by their own id when they open them.
constexpr int kMaxLayoutLevels = 8;
// The most ids one group call may name; a host names the items of one menu.
constexpr gsize kMaxGroupIds = 4096;

// The result is borrowed from item.pngs, which holds one PNG per id. The key does not include the
// picture, so an id that gets another one needs its old entry dropped first.
GBytes* png_of(Item& item, std::int32_t id, const OwnedImage& image) {
  if (auto it = item.pngs.find(id); it != item.pngs.end()) return it->second.get();
  GBytesHolder bytes;
  // GdkPixbuf reads width * height * 4 bytes without knowing the buffer's length, so the size must
  // match exactly: a 16 by 16 image needs 1024 bytes.
  if (image.rgba.size() == std::size_t{image.width} * image.height * 4) {
    // The pixbuf borrows the pixels and frees nothing, so it must not outlive the image.
    const GObjectHolder<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) {
      bytes.reset(g_bytes_new_take(buffer, size));
    }
  }
  // A failed encoding is stored as empty bytes: callers get no null, and the next request does not
  // try again.
  if (!bytes) bytes.reset(g_bytes_new(nullptr, 0));
  return item.pngs.emplace(id, std::move(bytes)).first->second.get();
}

// Returns a floating variant, which the builder or tuple it is put into takes over.
GVariant* value_variant(Item& item, std::int32_t id, const DbusMenuValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // Menu texts come from pages; D-Bus strings must be UTF-8.
    if (g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
      return g_variant_new_string(text->c_str());
    }
    // Bytes that are not UTF-8 become U+FFFD. As the length is passed, an embedded NUL counts as
    // invalid too, so the branch above cannot cut a text short.
    g_autofree char* valid = g_utf8_make_valid(text->data(), static_cast<gssize>(text->size()));
    return g_variant_new_string(valid);
  }
  if (const auto* flag = std::get_if<bool>(&value)) return g_variant_new_boolean(*flag);
  if (const auto* number = std::get_if<std::int32_t>(&value)) return g_variant_new_int32(*number);
  const SharedImage& image = std::get<SharedImage>(value);
  // Any bytes form a valid bytestring, so TRUE skips a check that could not fail; the variant
  // takes its own reference to the PNG.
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

// levels counts the levels still to go below this entry: with 1 the children are sent with empty
// child lists, with 0 none are sent. A child id that the layout lacks is skipped.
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

// This answers the invocation and so uses it up; callers return at once.
void unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
  g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId,
                                             ("no menu item " + std::to_string(id)).c_str());
}

// A click on an item of the current layout; ids of older layouts are unknown.
bool menu_event(const ItemPtr& item, std::int32_t id, std::string_view event,
                std::vector<std::pair<std::string, std::optional<StandardAction>>>& chosen) {
  const DbusMenuItem* entry = item->layout.find(id);
  if (entry == nullptr) return false;
  // Other events on a known id, and clicks on an item that is not clickable, succeed without
  // effect. The node id and action are copied, so they stay valid if a handler replaces the
  // layout.
  if (event == "clicked" && item->layout.clickable(id))
    chosen.emplace_back(entry->node_id, entry->action);
  return true;
}

void menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  ItemPtr item = lock_for_call(data, invocation);
  if (!item) return;
  queue_host_call(item, {method, GVariantHolder::share(parameters), invocation});
}

GVariant* menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                        GError**, gpointer) {
  const std::string_view property = name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace

const GDBusInterfaceVTable kMenuVtable{menu_call, menu_property, nullptr, {}};

// Each path answers the invocation exactly once, as an answer gives up ownership of it.
void answer_menu_call(const ItemPtr& item, std::string_view name, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    // The array is allocated but its strings point into parameters, so just the array is freed.
    g_autofree const char** names = nullptr;
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &names);
    const DbusMenuItem* entry = item->layout.find(parent);
    if (entry == nullptr) return unknown_id(invocation, parent);
    // A negative depth asks for the whole tree: -1 gives 8 levels, 20 is cut to 8, and 1 stays 1.
    const int levels = depth < 0 ? kMaxLayoutLevels : std::min(depth, kMaxLayoutLevels);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", item->revision,
                                  layout_variant(*item, *entry, levels, names)));
  } else if (name == "GetGroupProperties") {
    g_autoptr(GVariant) ids = g_variant_get_child_value(parameters, 0);
    g_autofree const char** names = nullptr;
    g_variant_get_child(parameters, 1, "^a&s", &names);
    gsize count = 0;
    // The 4 is the size of one gint32. values points into ids, which has to live as long as the
    // loop below.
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
      // A property the item does not set is answered with its default; a name without one is an
      // error.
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
      // The reply goes out before choose runs, so the host does not wait for the handler.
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
      // With one unknown id out of three the call succeeds and lists it; with three out of three
      // it fails as a whole. An empty group gets an empty list.
      if (count > 0 && failed == count) {
        g_variant_builder_clear(&errors);
        g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "no such menu items");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    }
    // Choices run in the order of the events; once one closes the item, choose ignores the rest.
    for (const auto& [node_id, action] : chosen) choose(item, node_id, action);
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (item->layout.find(id) == nullptr) return unknown_id(invocation, id);
    // FALSE tells the host that the layout it has needs no refresh before the menu opens.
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
    // The first list, of menus that need an update, is always empty; the second holds the unknown
    // ids.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_builder_end(&errors)));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method");
  }
}

}  // namespace kelvora::platform::gtk::status_icon
