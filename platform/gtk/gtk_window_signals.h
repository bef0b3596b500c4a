#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gtk/gtk_file_drag.h"
#include "platform/gtk/gtk_window.h"
#include "platform/window_events.h"

namespace kelvora::platform::gtk {

// Tells the window observers what GTK and WebKit report about one window and its web
// view: geometry, focus, scale, close requests, its end, dragged files and the end of
// each document. Must not outlive the window object; made after the window is built.
class GtkWindowSignals {
 public:
  GtkWindowSignals(GtkShellWindow& window, std::span<WindowObserver* const> observers);
  ~GtkWindowSignals();
  GtkWindowSignals(const GtkWindowSignals&) = delete;
  GtkWindowSignals& operator=(const GtkWindowSignals&) = delete;

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_active(GObject* object, GParamSpec* spec, gpointer self);
  static void on_scale(GObject* object, GParamSpec* spec, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_view_destroy(GtkWidget* widget, gpointer self);

  void geometry_changed();
  void document_ended();

  GtkShellWindow& window_;
  std::vector<WindowObserver*> observers_;
  GtkWidget* window_widget_;  // null once destroyed
  GtkWidget* view_widget_;    // null once destroyed
  std::optional<Size> size_;
  std::optional<Position> position_;
  GtkFileDrag drag_;
};

}  // namespace kelvora::platform::gtk
