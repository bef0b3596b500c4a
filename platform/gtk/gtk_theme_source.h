#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/window_spec.h"

namespace kelvora::platform::gtk {

// The desktop's light or dark appearance for the whole application: the appearance
// portal's color-scheme when it states one, GtkSettings otherwise. Main thread only;
// nothing here waits for the session bus.
class GtkThemeSource {
 public:
  using Changed = std::function<void(Theme theme)>;

  explicit GtkThemeSource(Changed changed) : changed_(std::move(changed)) {}
  ~GtkThemeSource();
  GtkThemeSource(const GtkThemeSource&) = delete;
  GtkThemeSource& operator=(const GtkThemeSource&) = delete;

  // Follows GtkSettings at once and asks the portal; needs GTK to be initialised.
  void start();
  Theme current() const;

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read_one(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_read(GObject* connection, GAsyncResult* result, gpointer self);
  static void on_setting_changed(GDBusConnection* connection, const gchar* sender,
                                 const gchar* path, const gchar* interface, const gchar* signal,
                                 GVariant* parameters, gpointer self);
  static void on_gtk_setting(GObject* settings, GParamSpec* spec, gpointer self);

  void read(const char* method, GAsyncReadyCallback done);
  void read_answered(GVariant* reply);
  void portal_said(std::optional<std::uint32_t> scheme);
  void recheck();

  Changed changed_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  GtkSettings* settings_ = nullptr;
  // The portal's color-scheme: 1 dark, 2 light; anything else states no preference.
  std::optional<std::uint32_t> portal_scheme_;
  std::optional<Theme> told_;
};

}  // namespace kelvora::platform::gtk
