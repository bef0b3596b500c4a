#include "platform/gtk/gtk_window_signals.h"

namespace kelvora::platform::gtk {

GtkWindowSignals::GtkWindowSignals(GtkShellWindow& window,
                                   std::span<WindowObserver* const> observers)
    : window_(window),
      observers_(observers.begin(), observers.end()),
      window_widget_(GTK_WIDGET(window.gtk_window())),
      view_widget_(GTK_WIDGET(static_cast<GtkShellWebView&>(window.web_view()).widget())),
      size_(window.inner_size()),
      drag_(view_widget_, [this](const FileDrag& drag) {
        for (WindowObserver* observer : observers_) {
          observer->on_file_drag(window_.web_view().label(), drag);
        }
      }) {
  if (auto position = window.outer_position()) position_ = *position;
  g_signal_connect(window_widget_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_widget_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_widget_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_widget_, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(window_widget_, "notify::scale-factor", G_CALLBACK(on_scale), this);
  g_signal_connect(view_widget_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_widget_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
  g_signal_connect(view_widget_, "destroy", G_CALLBACK(on_view_destroy), this);
}

GtkWindowSignals::~GtkWindowSignals() {
  if (window_widget_ != nullptr) g_signal_handlers_disconnect_by_data(window_widget_, this);
  if (view_widget_ != nullptr) g_signal_handlers_disconnect_by_data(view_widget_, this);
}

// A configure event comes for every move and resize the window manager confirms, and
// for some that change nothing the page can see.
gboolean GtkWindowSignals::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<GtkWindowSignals*>(self)->geometry_changed();
  return FALSE;
}

void GtkWindowSignals::geometry_changed() {
  const std::string& label = window_.label();
  const Size size = window_.inner_size();
  if (size != size_) {
    size_ = size;
    for (WindowObserver* observer : observers_) observer->on_resized(label, size);
  }
  // Without global positions (Wayland) there is no move to tell.
  auto position = window_.outer_position();
  if (position && *position != position_) {
    position_ = *position;
    for (WindowObserver* observer : observers_) observer->on_moved(label, *position);
  }
}

// Every observer is asked, even after one has kept the window: each hears of the
// request.
gboolean GtkWindowSignals::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* signals = static_cast<GtkWindowSignals*>(self);
  bool keep = false;
  for (WindowObserver* observer : signals->observers_) {
    keep = observer->on_close_requested(signals->window_.label()) || keep;
  }
  return keep ? TRUE : FALSE;
}

void GtkWindowSignals::on_destroy(GtkWidget* widget, gpointer self) {
  auto* signals = static_cast<GtkWindowSignals*>(self);
  g_signal_handlers_disconnect_by_data(widget, self);
  signals->window_widget_ = nullptr;
  for (WindowObserver* observer : signals->observers_) {
    observer->on_destroyed(signals->window_.label());
  }
}

void GtkWindowSignals::on_active(GObject*, GParamSpec*, gpointer self) {
  auto* signals = static_cast<GtkWindowSignals*>(self);
  const bool focused = gtk_window_is_active(signals->window_.gtk_window()) != FALSE;
  for (WindowObserver* observer : signals->observers_) {
    observer->on_focus_changed(signals->window_.label(), focused);
  }
}

void GtkWindowSignals::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* signals = static_cast<GtkWindowSignals*>(self);
  const double scale = signals->window_.scale_factor();
  const Size inner = signals->window_.inner_size();
  for (WindowObserver* observer : signals->observers_) {
    observer->on_scale_changed(signals->window_.label(), scale, inner);
  }
}

// A committed load is a new document: a navigation, a reload, the shell's own pages
// and the reload after a crash. Same-document navigations (fragments, pushState)
// commit nothing.
void GtkWindowSignals::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWindowSignals*>(self)->document_ended();
}

// The document died with its content process; the reload that follows may wait, and
// meanwhile nothing of the dead page may hold the window.
void GtkWindowSignals::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                                 gpointer self) {
  static_cast<GtkWindowSignals*>(self)->document_ended();
}

void GtkWindowSignals::on_view_destroy(GtkWidget* widget, gpointer self) {
  auto* signals = static_cast<GtkWindowSignals*>(self);
  g_signal_handlers_disconnect_by_data(widget, self);
  signals->view_widget_ = nullptr;
  signals->document_ended();
}

void GtkWindowSignals::document_ended() {
  for (WindowObserver* observer : observers_) {
    observer->on_document_ended(window_.web_view().label());
  }
}

}  // namespace kelvora::platform::gtk
