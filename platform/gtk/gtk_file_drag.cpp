#include "platform/gtk/gtk_file_drag.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvora::platform::gtk {

namespace {

// In the order of the hooks.
enum Signal : std::uint8_t { kMotion, kDataReceived, kLeave, kDrop };
constexpr std::array<const char*, 4> kDragSignals = {"drag-motion", "drag-data-received",
                                                     "drag-leave", "drag-drop"};

// The local file a URI names; none for other schemes and for files on other hosts.
std::optional<std::string> local_path(const char* uri) {
  g_autofree char* hostname = nullptr;
  g_autofree char* path = g_filename_from_uri(uri, &hostname, nullptr);
  if (path == nullptr) return std::nullopt;
  if (hostname != nullptr) {
    const std::string_view host(hostname);
    if (host != "localhost" && host != g_get_host_name()) return std::nullopt;
  }
  return std::string(path);
}

}  // namespace

// WebKit's own handlers answer drag-motion and drag-drop with TRUE, which ends the
// emission before any handler connected after them. Emission hooks run before every
// handler and cannot stop the emission, so WebKit's handling stays as it was.
GtkFileDrag::GtkFileDrag(GtkWidget* view, Told told) : view_(view), told_(std::move(told)) {
  for (std::size_t i = 0; i < kDragSignals.size(); ++i) {
    const guint signal = g_signal_lookup(kDragSignals[i], GTK_TYPE_WIDGET);
    hooks_[i] = {signal, g_signal_add_emission_hook(signal, 0, on_emission, this, nullptr)};
  }
}

GtkFileDrag::~GtkFileDrag() {
  for (const Hook& hook : hooks_) g_signal_remove_emission_hook(hook.signal, hook.id);
  if (leave_source_ != 0) g_source_remove(leave_source_);
  if (context_ != nullptr) g_object_unref(context_);
}

gboolean GtkFileDrag::on_emission(GSignalInvocationHint* hint, guint n_values, const GValue* values,
                                  gpointer self) {
  auto* drag = static_cast<GtkFileDrag*>(self);
  if (n_values < 3 || g_value_get_object(&values[0]) != drag->view_) return TRUE;
  auto* context = GDK_DRAG_CONTEXT(g_value_get_object(&values[1]));
  const auto& hooks = drag->hooks_;
  if (hint->signal_id == hooks[kMotion].signal && n_values >= 4) {
    drag->motion(context, g_value_get_int(&values[2]), g_value_get_int(&values[3]));
  } else if (hint->signal_id == hooks[kDrop].signal && n_values >= 4) {
    drag->drop(context, g_value_get_int(&values[2]), g_value_get_int(&values[3]));
  } else if (hint->signal_id == hooks[kLeave].signal) {
    drag->leave(context);
  } else if (hint->signal_id == hooks[kDataReceived].signal && n_values >= 5) {
    drag->data_received(context, static_cast<GtkSelectionData*>(g_value_get_boxed(&values[4])));
  }
  return TRUE;  // stay installed
}

void GtkFileDrag::motion(GdkDragContext* context, int x, int y) {
  if (leave_source_ != 0) {
    if (context == context_) {
      // Back over the view before the leave was settled: the drag goes on.
      g_source_remove(leave_source_);
      leave_source_ = 0;
    } else {
      settle_leave();
    }
  }
  if (context != context_) {
    forget_drag();
    context_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  }
  position_ = physical(x, y);
  if (entered_) tell(FileDrag::Phase::Over);
}

// WebKit asks for the data of every target it knows, text/uri-list among them, as
// soon as a drag enters; the files are read from that answer. Asking again here would
// throw off its count of the answers it waits for.
void GtkFileDrag::data_received(GdkDragContext* context, GtkSelectionData* data) {
  if (context != context_ || data_seen_ || data == nullptr) return;
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  data_seen_ = true;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  for (char** uri = uris; *uri != nullptr; ++uri) {
    if (auto path = local_path(*uri)) paths_.push_back(std::move(*path));
  }
  // A drag of links or text only is not a file drag.
  if (paths_.empty()) return;
  entered_ = true;
  tell(FileDrag::Phase::Enter);
}

// GTK sends drag-leave right before drag-drop, in the same dispatch: the leave is
// settled only once that dispatch is over and no drop followed.
void GtkFileDrag::leave(GdkDragContext* context) {
  if (context != context_ || leave_source_ != 0) return;
  leave_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_leave_settled, this, nullptr);
}

gboolean GtkFileDrag::on_leave_settled(gpointer self) {
  auto* drag = static_cast<GtkFileDrag*>(self);
  drag->leave_source_ = 0;
  drag->settle_leave();
  return G_SOURCE_REMOVE;
}

void GtkFileDrag::settle_leave() {
  if (leave_source_ != 0) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  if (entered_) tell(FileDrag::Phase::Leave);
  forget_drag();
}

void GtkFileDrag::drop(GdkDragContext* context, int x, int y) {
  if (context != context_) return;
  if (leave_source_ != 0) {
    g_source_remove(leave_source_);
    leave_source_ = 0;
  }
  position_ = physical(x, y);
  if (entered_) tell(FileDrag::Phase::Drop);
  forget_drag();
}

void GtkFileDrag::forget_drag() {
  if (context_ != nullptr) g_object_unref(context_);
  context_ = nullptr;
  data_seen_ = false;
  entered_ = false;
  paths_.clear();
  position_ = {};
}

Position GtkFileDrag::physical(int x, int y) const {
  const int scale = gtk_widget_get_scale_factor(view_);
  return {x * scale, y * scale};
}

void GtkFileDrag::tell(FileDrag::Phase phase) {
  if (!told_) return;
  FileDrag drag;
  drag.phase = phase;
  if (phase == FileDrag::Phase::Enter || phase == FileDrag::Phase::Drop) drag.paths = paths_;
  if (phase != FileDrag::Phase::Leave) drag.position = position_;
  told_(drag);
}

}  // namespace kelvora::platform::gtk
