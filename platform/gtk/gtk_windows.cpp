/*
 * Creates shell windows, keeps them in a map by label and takes them out when GTK destroys them.
 * Creation checks the label, page address, web context and parent before it builds the window,
 * then hangs the label on the widget, connects the handlers, stores the entry and only then tells
 * the observers. A destroy signal leads through the label on the widget back to the entry, which
 * leaves the map at once and is deleted later from an idle callback.
 */
#include "platform/gtk/gtk_windows.h"

#include "platform/page_address.h"

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kWindowLabelKey = "kelvora-window-label";

}  // namespace

GtkWindows::~GtkWindows() {
  for (auto& [label, entry] : windows_) {
    // Disconnected first, so that windows ending during the clear below cannot call on_destroyed,
    // which would look up and erase entries in a map that is being emptied.
    g_signal_handlers_disconnect_by_data(entry.window->gtk_window(), this);
  }
  windows_.clear();
}

base::Result<Window*> GtkWindows::create(GtkApplication* app, const WindowSpec& spec) {
  if (windows_.contains(spec.label)) {
    return base::fail("a window with the label `" + spec.label + "` already exists");
  }
  auto page = KELVORA_TRY(resolve_page_address(spec.url, base_));
  auto* context = KELVORA_TRY(contexts_.context_for(spec));
  GtkWindow* parent = nullptr;
  if (spec.parent) {
    auto it = windows_.find(*spec.parent);
    if (it == windows_.end()) return base::fail("parent window `" + *spec.parent + "` not found");
    parent = it->second.window->gtk_window();
  }
  WebViewSetup view_setup{
      context,
      setup_.page_scripts ? setup_.page_scripts(spec) : std::vector<UserScript>{},
      &setup_.ipc_message,
      setup_.window_message_script,
      &setup_.mouse_button_script,
      std::move(page),
      base_,
      {}};
  for (const auto& [scheme, handler] : setup_.schemes) view_setup.own_schemes.push_back(scheme);
  auto window = KELVORA_TRY(GtkShellWindow::create(app, spec, std::move(view_setup), parent));
  GtkShellWindow* raw = window.get();
  set_web_view_label(static_cast<GtkShellWebView&>(raw->web_view()).widget(), spec.label);
  g_object_set_data_full(G_OBJECT(raw->gtk_window()), kWindowLabelKey, g_strdup(spec.label.c_str()),
                         g_free);
  // Connected before the GtkWindowSignals handlers, and GObject runs handlers in connection order:
  // the label is already out of the map when observers hear on_destroyed, so find returns null for
  // it.
  g_signal_connect(raw->gtk_window(), "destroy", G_CALLBACK(on_destroyed), this);
  auto signals = std::make_unique<GtkWindowSignals>(*raw, setup_.window_observers);
  // The owning pointers move but the objects stay where they are, so raw and the data pointers
  // given to the signal handlers remain valid.
  windows_.emplace(spec.label, Entry{std::move(window), std::move(signals)});
  for (WindowObserver* observer : setup_.window_observers) observer->on_window_created(spec.label);
  for (WindowObserver* observer : setup_.window_observers) {
    observer->on_web_view_created(raw->web_view().label());
  }
  return raw;
}

Window* GtkWindows::find(std::string_view label) noexcept {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

std::vector<std::string> GtkWindows::labels() const {
  std::vector<std::string> out;
  out.reserve(windows_.size());
  for (const auto& [label, window] : windows_) out.push_back(label);
  return out;
}

void GtkWindows::on_destroyed(GtkWidget* widget, gpointer self) {
  auto* windows = static_cast<GtkWindows*>(self);
  const auto* label =
      static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kWindowLabelKey));
  if (label == nullptr) return;
  auto it = windows->windows_.find(std::string_view(label));
  if (it == windows->windows_.end()) return;
  // Deleted after the destroy emission, when GTK no longer uses the widgets; the
  // window's own destroy handlers still run after this one.
  auto closing = std::make_unique<Entry>(std::move(it->second));
  windows->windows_.erase(it);
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Entry> dead(static_cast<Entry*>(data));
        return G_SOURCE_REMOVE;
      },
      closing.release());
}

}  // namespace kelvora::platform::gtk
