/*
 * Works out whether the application should look light or dark, and reports changes. start connects
 * to GtkSettings, notes the current theme and asks for the session bus; on_bus then subscribes to
 * the portal's change signal and reads its value. Portal answers and signals meet in portal_said,
 * GTK changes go straight to recheck, and recheck calls changed_ when the result differs from
 * told_. One cancellable covers the calls still under way when the object is destroyed.
 */
#include "platform/gtk/gtk_theme_source.h"

#include <string_view>

#include "platform/gtk/gtk_bus_calls.h"
#include "platform/gtk_theme_name.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr std::uint32_t kPrefersDark = 1;
constexpr std::uint32_t kPrefersLight = 2;
// A portal that has not answered by then is taken as absent; a later change signal
// from it still counts.
constexpr int kPortalTimeoutMs = 5000;

// The number inside a portal value: Read wraps it in one variant more than ReadOne
// and the change signal do.
std::optional<std::uint32_t> scheme_in(GVariant* value) {
  // Each round takes the inner value before it drops the outer one. A Read answer holding 1
  // arrives as two nested variants and takes two rounds, a ReadOne answer one. A value that is not
  // a uint32 counts as no preference.
  g_autoptr(GVariant) inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* unwrapped = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = unwrapped;
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner);
}

Theme gtk_settings_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  g_autofree char* name = nullptr;
  if (settings != nullptr) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
  }
  // GTK_THEME overrides the setting for GTK itself; the page sees what the window shows.
  const char* forced = g_getenv("GTK_THEME");
  // Without settings, name stays null and prefer_dark FALSE, so just GTK_THEME has a say.
  return gtk_theme_appearance(forced != nullptr ? forced : "", name != nullptr ? name : "",
                              prefer_dark != FALSE);
}

}  // namespace

GtkThemeSource::~GtkThemeSource() {
  assert_main_thread();
  if (cancellable_ != nullptr) {
    // Pending calls still run their callbacks after this, but with a cancelled result, on which
    // they return without touching the destroyed object.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  if (settings_ != nullptr) {
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
  }
}

void GtkThemeSource::start() {
  assert_main_thread();
  // cancellable_ doubles as the mark that start has run, so a second call connects nothing twice.
  if (cancellable_ != nullptr) return;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    settings_ = GTK_SETTINGS(g_object_ref(settings));
    g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_gtk_setting), this);
    g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_gtk_setting), this);
  }
  // The starting theme is recorded, not reported: changed_ runs for later differences alone.
  told_ = current();
  cancellable_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, this);
}

Theme GtkThemeSource::current() const {
  assert_main_thread();
  if (portal_scheme_ == kPrefersDark) return Theme::Dark;
  if (portal_scheme_ == kPrefersLight) return Theme::Light;
  return gtk_settings_theme(settings_ != nullptr ? settings_ : gtk_settings_get_default());
}

// The change signal is subscribed to before the value is read, so that no change
// falls between the two.
void GtkThemeSource::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // Cancelled, or no session bus: GtkSettings alone.
  if (bus == nullptr) return;
  auto* source = static_cast<GtkThemeSource*>(self);
  // Touched only now, because after a cancelled call the object may be gone. bus_ takes over the
  // reference that g_bus_get_finish returned.
  source->bus_ = bus;
  // kAppearance is matched against the signal's first argument, so changes in other namespaces are
  // not delivered.
  source->subscription_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, source, nullptr);
  source->read("ReadOne", on_read_one);
}

void GtkThemeSource::read(const char* method, GAsyncReadyCallback done) {
  g_dbus_connection_call(bus_, kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, cancellable_, done, this);
}

void GtkThemeSource::on_read_one(GObject* connection, GAsyncResult* result, gpointer self) {
  const BusCallOutcome call = BusCallOutcome::finish(connection, result);
  if (call.cancelled()) return;
  auto* source = static_cast<GtkThemeSource*>(self);
  // A failure other than an unknown method, such as a timeout, leaves portal_scheme_ as it is.
  if (call.reply) {
    source->read_answered(call.reply.get());
  } else if (g_error_matches(call.error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    source->read("Read", on_read);  // a portal of version 1
  }
}

void GtkThemeSource::on_read(GObject* connection, GAsyncResult* result, gpointer self) {
  const BusCallOutcome call = BusCallOutcome::finish(connection, result);
  if (call.reply && !call.cancelled()) {
    static_cast<GtkThemeSource*>(self)->read_answered(call.reply.get());
  }
}

void GtkThemeSource::read_answered(GVariant* reply) {
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  portal_said(scheme_in(value));
}

void GtkThemeSource::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar*, GVariant* parameters, gpointer self) {
  // g_variant_get needs exactly this type, and a signal can carry any.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  if (!g_str_equal(space, kAppearance) || !g_str_equal(key, kColorScheme)) return;
  static_cast<GtkThemeSource*>(self)->portal_said(scheme_in(value));
}

void GtkThemeSource::on_gtk_setting(GObject*, GParamSpec*, gpointer self) {
  static_cast<GtkThemeSource*>(self)->recheck();
}

void GtkThemeSource::portal_said(std::optional<std::uint32_t> scheme) {
  // An empty or unknown scheme replaces an earlier one: a 0 after a 1 makes GtkSettings decide
  // again.
  portal_scheme_ = scheme;
  recheck();
}

void GtkThemeSource::recheck() {
  const Theme now = current();
  if (told_ == now) return;
  // Stored before the callback, so a recheck from inside it compares with the new theme and does
  // not report it twice.
  told_ = now;
  if (changed_) changed_(now);
}

}  // namespace kelvora::platform::gtk
