// The yardstick for a shortcut's way to the page through the desktop portal: a web
// view in a window, and Ctrl+Shift+K bound through org.freedesktop.portal.GlobalShortcuts,
// whose Activated and Deactivated reach the page with one script evaluation each. The
// page loads once the portal has bound the shortcut.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
// What the shell sends for the same accelerator. With no app id, KDE's portal keeps a
// key with the first session token that bound it: a program with a token of its own
// would never hear the key once the shell had it.
constexpr const char* kId = "kelvora-34078749";
constexpr const char* kDescription = "Phím tắt của Kelvora: CommandOrControl+Shift+K";
constexpr const char* kTrigger = "CTRL+SHIFT+k";
constexpr const char* kSessionToken = "kelvora2";

GDBusConnection* bus = nullptr;
WebKitWebView* view = nullptr;
const char* page_url = nullptr;
std::string session;

GVariant* shortcut_list() {
  GVariantBuilder info;
  g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&info, "{sv}", "description", g_variant_new_string(kDescription));
  g_variant_builder_add(&info, "{sv}", "preferred_trigger", g_variant_new_string(kTrigger));
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&list, "(s@a{sv})", kId, g_variant_builder_end(&info));
  return g_variant_builder_end(&list);
}

using Answered = void (*)(GVariant* results);

// Calls a portal method whose answer comes as the Response of its request object,
// listening for that answer before the call.
void request(const char* method, const char* token, GVariant* parameters, Answered answered) {
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string path = std::string(kPath) + "/request/" + sender + "/" + token;
  g_dbus_connection_signal_subscribe(
      bus, kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
         gpointer data) {
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        if (response != 0) {
          g_printerr("the portal answered %u\n", response);
          std::exit(1);
        }
        reinterpret_cast<Answered>(data)(results);
        g_variant_unref(results);
      },
      reinterpret_cast<gpointer>(answered), nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortal, kPath, kShortcuts, method, parameters,
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                                nullptr, &error);
  if (reply == nullptr) {
    g_printerr("%s failed: %s\n", method, error->message);
    std::exit(1);
  }
  g_variant_unref(reply);
}

void on_bound(GVariant*) { webkit_web_view_load_uri(view, page_url); }

void on_session(GVariant* results) {
  const char* handle = nullptr;
  if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
      !g_variant_lookup(results, "session_handle", "&o", &handle)) {
    g_printerr("no session handle\n");
    std::exit(1);
  }
  session = handle;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("bind"));
  request("BindShortcuts", "bind",
          g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), shortcut_list(), "", &options),
          on_bound);
}

void on_shortcut(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                 GVariant*, gpointer) {
  const char* script = g_str_equal(signal, "Activated")
                           ? "window.onShortcut && onShortcut('Pressed')"
                           : "window.onShortcut && onShortcut('Released')";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  page_url = g_getenv("MINIMAL_PAGE_URL");
  if (page_url == nullptr) {
    g_printerr("set MINIMAL_PAGE_URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 2;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  for (const char* member : {"Activated", "Deactivated"}) {
    g_dbus_connection_signal_subscribe(bus, kPortal, kShortcuts, member, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_shortcut, nullptr, nullptr);
  }
  // KDE Plasma 5.27 takes the shortcuts from CreateSession's options only.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("create"));
  g_variant_builder_add(&options, "{sv}", "session_handle_token",
                        g_variant_new_string(kSessionToken));
  g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
  request("CreateSession", "create", g_variant_new("(a{sv})", &options), on_session);
  gtk_main();
  return 0;
}
