#pragma once

// What both menu popup programs share: a round starts, the menu's popup window is
// mapped by the X server (seen through an emission hook on every map-event), the
// menu is closed, and after a pause the next round starts. Each round's milliseconds
// go to standard output, one per line.
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <utility>

namespace menus_popup {

class PopupTiming {
 public:
  PopupTiming(int rounds, std::function<void()> pop, std::function<void()> finished)
      : rounds_(rounds), pop_(std::move(pop)), finished_(std::move(finished)) {
    g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map, this,
                               nullptr);
  }

  // Starts the rounds once the window has settled.
  void start() { g_timeout_add(300, next_round, this); }

 private:
  static gboolean next_round(gpointer self) {
    auto* timing = static_cast<PopupTiming*>(self);
    if (timing->done_ == timing->rounds_) {
      timing->finished_();
      return G_SOURCE_REMOVE;
    }
    timing->waiting_ = true;
    timing->started_ = g_get_monotonic_time();
    timing->pop_();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_map(GSignalInvocationHint*, guint, const GValue* values, gpointer self) {
    auto* timing = static_cast<PopupTiming*>(self);
    auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
    if (!timing->waiting_ || !GTK_IS_WINDOW(widget)) return TRUE;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child == nullptr || !GTK_IS_MENU(child)) return TRUE;
    const gint64 now = g_get_monotonic_time();
    timing->waiting_ = false;
    ++timing->done_;
    std::printf("%.3f\n", static_cast<double>(now - timing->started_) / 1000.0);
    std::fflush(stdout);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(child));
    g_timeout_add(50, next_round, self);
    return TRUE;
  }

  int rounds_;
  int done_ = 0;
  bool waiting_ = false;
  gint64 started_ = 0;
  std::function<void()> pop_;
  std::function<void()> finished_;
};

}  // namespace menus_popup
