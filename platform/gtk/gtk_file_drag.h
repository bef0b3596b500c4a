#pragma once

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_events.h"

namespace kelvora::platform::gtk {

// Local files dragged over one web view, read from GTK's drag signals on it. The web
// view's own drop handling (the page's HTML drag and drop) is left to run as before.
class GtkFileDrag {
 public:
  using Told = std::function<void(const FileDrag& drag)>;

  GtkFileDrag(GtkWidget* view, Told told);
  ~GtkFileDrag();
  GtkFileDrag(const GtkFileDrag&) = delete;
  GtkFileDrag& operator=(const GtkFileDrag&) = delete;

 private:
  struct Hook {
    guint signal = 0;
    gulong id = 0;
  };

  static gboolean on_emission(GSignalInvocationHint* hint, guint n_values, const GValue* values,
                              gpointer self);
  static gboolean on_leave_settled(gpointer self);

  void motion(GdkDragContext* context, int x, int y);
  void data_received(GdkDragContext* context, GtkSelectionData* data);
  void leave(GdkDragContext* context);
  void drop(GdkDragContext* context, int x, int y);
  void settle_leave();
  void forget_drag();
  Position physical(int x, int y) const;
  void tell(FileDrag::Phase phase);

  GtkWidget* view_;
  Told told_;
  std::array<Hook, 4> hooks_{};

  // The drag over the view (referenced), whether its files were told, and where.
  GdkDragContext* context_ = nullptr;
  bool data_seen_ = false;
  bool entered_ = false;
  std::vector<std::string> paths_;
  Position position_;
  guint leave_source_ = 0;
};

}  // namespace kelvora::platform::gtk
