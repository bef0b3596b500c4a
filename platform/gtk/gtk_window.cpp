#include "platform/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/gtk/gtk_activation.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

namespace {

// With preventOverflow the first size is cut to the monitor's work area, less the
// margin when one is given.
std::pair<int, int> initial_size(GtkWindow* window, const WindowSpec& spec) {
  int width = static_cast<int>(spec.width);
  int height = static_cast<int>(spec.height);
  if (!spec.prevent_overflow) return {width, height};
  OverflowMargin margin;
  if (const auto* m = std::get_if<OverflowMargin>(&*spec.prevent_overflow)) {
    margin = *m;
  } else if (!std::get<bool>(*spec.prevent_overflow)) {
    return {width, height};
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {width, height};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  width = std::min(width, std::max(1, area.width - static_cast<int>(margin.width)));
  height = std::min(height, std::max(1, area.height - static_cast<int>(margin.height)));
  return {width, height};
}

// WindowSpec fields that have no effect on Linux (GTK 3, X11). Their values are
// kept in the record, read by nothing here:
//   - titleBarStyle, trafficLightPosition, hiddenTitle, acceptFirstMouse,
//     tabbingIdentifier, allowLinkPreview, disableInputAccessoryView,
//     dataStoreIdentifier, scrollBarStyle, windowEffects: macOS window and WebKit
//     features without a GTK or WebKitGTK counterpart;
//   - contentProtected: X11 has no way to keep a window out of screen captures;
//   - shadow: the window manager draws server-side decorations and their shadow;
//   - windowClassname, additionalBrowserArgs, browserExtensionsEnabled,
//     useHttpsScheme: Windows web view options;
//   - backgroundThrottling: WebKitGTK 4.1 has no setting for it;
//   - zoomHotkeysEnabled: handled by the page bridge's zoom script, not here.
// incognito, dataDirectory and proxyUrl choose the window's web context (gtk_app.cpp).
void apply_window_fields(GtkWindow* window, const WindowSpec& spec) {
  gtk_window_set_title(window, spec.title.c_str());
  const auto [width, height] = initial_size(window, spec);
  gtk_window_set_default_size(window, width, height);
  GdkGeometry geometry{};
  int hints = 0;
  if (spec.min_width || spec.min_height) {
    geometry.min_width = static_cast<int>(spec.min_width.value_or(0));
    geometry.min_height = static_cast<int>(spec.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    geometry.max_width = static_cast<int>(spec.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<int>(spec.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (spec.x && spec.y)
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_accept_focus(window, spec.focusable);
  gtk_window_set_focus_on_map(window, spec.focus && spec.focusable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_keep_below(window, spec.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  if (spec.visible_on_all_workspaces) gtk_window_stick(window);
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);
  if (spec.theme) {
    // GTK 3 has no per-window theme; the preference applies to the application.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *spec.theme == Theme::Dark, nullptr);
  }
  if (spec.transparent) {
    GdkScreen* screen = gtk_window_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(GTK_WIDGET(window), visual);
      gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
  }
  // Turning off maximise, minimise or close is a window manager function hint
  // (Motif hints), set once the X window exists.
  if (!spec.maximizable || !spec.minimizable || !spec.closable || !spec.resizable) {
    auto functions = static_cast<unsigned>(GDK_FUNC_MOVE);
    if (spec.resizable) functions |= GDK_FUNC_RESIZE;
    if (spec.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (spec.maximizable && spec.resizable) functions |= GDK_FUNC_MAXIMIZE;
    if (spec.closable) functions |= GDK_FUNC_CLOSE;
    g_object_set_data(G_OBJECT(window), "kelvora-functions", GUINT_TO_POINTER(functions));
    g_signal_connect(
        window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
          auto f = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), "kelvora-functions"));
          gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(f));
        }),
        nullptr);
  }
}

WebKitSettings* make_settings(const WindowSpec& spec) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_javascript(settings, !spec.javascript_disabled);
  // New windows only from a user's click or key: WebKit then blocks window.open
  // without one, and the create handler checks the gesture as well.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (spec.user_agent) webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
  if (spec.devtools) webkit_settings_set_enable_developer_extras(settings, *spec.devtools);
  return settings;
}

}  // namespace

base::Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(GtkApplication* app,
                                                                     const WindowSpec& spec,
                                                                     WebViewSetup setup,
                                                                     GtkWindow* parent) {
  assert_main_thread();
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  std::unique_ptr<GtkShellWindow> self(new GtkShellWindow(spec.label, window));
  self->maximizable_ = spec.maximizable;
  self->minimizable_ = spec.minimizable;
  apply_window_fields(window, spec);
  if (parent != nullptr) gtk_window_set_transient_for(window, parent);

  self->content_manager_ = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source, bool main_frame_only) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(),
                               main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                               : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(self->content_manager_, script);
    webkit_user_script_unref(script);
  };
  // In every frame: it takes the message channel away from frames (see the script).
  add_script(setup.window_message_script, false);
  for (const auto& script : setup.scripts) add_script(script.source, script.main_frame_only);
  self->ipc_message_ = setup.ipc_message;
  g_signal_connect(self->content_manager_, "script-message-received::ipc",
                   G_CALLBACK(on_script_message), self.get());
  webkit_user_content_manager_register_script_message_handler(self->content_manager_, "ipc");

  WebKitSettings* settings = make_settings(spec);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context,
                                            "user-content-manager", self->content_manager_,
                                            "settings", settings, nullptr));
  g_object_unref(settings);
  if (spec.background_color) {
    const GdkRGBA rgba{spec.background_color->red / 255.0, spec.background_color->green / 255.0,
                       spec.background_color->blue / 255.0, spec.background_color->alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  } else if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // A column, so that menubars can sit above the web view.
  self->content_box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(self->content_box_, GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->content_box_));
  if (!spec.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
  self->web_view_ =
      std::make_unique<GtkShellWebView>(spec.label, view, std::move(setup.app_base),
                                        std::move(setup.own_schemes), setup.mouse_button_script);
  webkit_web_view_load_uri(view, setup.page.href().c_str());

  if (spec.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (spec.focus) gtk_window_present(window);
  } else {
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(self->content_box_));
  }
  return self;
}

GtkShellWindow::~GtkShellWindow() {
  assert_main_thread();
  if (content_manager_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_manager_, this);
    g_object_unref(content_manager_);
  }
}

void GtkShellWindow::show() {
  assert_main_thread();
  gtk_widget_show(GTK_WIDGET(window_));
}
void GtkShellWindow::hide() {
  assert_main_thread();
  gtk_widget_hide(GTK_WIDGET(window_));
}
bool GtkShellWindow::is_visible() const {
  assert_main_thread();
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void GtkShellWindow::present() {
  assert_main_thread();
  present_window(window_);
}

void GtkShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  if (window->ipc_message_ == nullptr || !*window->ipc_message_) return;
  ScriptMessage message;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {
    // Only the length is taken here; the bridge reads the parts it needs, so a huge
    // text from a page that may not send commands is never copied whole.
    g_autoptr(JSCValue) length = jsc_value_object_get_property(value, "length");
    const double units = jsc_value_is_number(length) ? jsc_value_to_double(length) : 0;
    message.length = units > 0 ? static_cast<std::size_t>(units) : 0;
    message.read = [value, units](std::size_t from, std::size_t count) -> std::string {
      assert_main_thread();  // the JavaScript value belongs to the main thread
      g_autofree char* text = nullptr;
      if (from == 0 && static_cast<double>(count) >= units) {
        text = jsc_value_to_string(value);
      } else {
        const auto end = std::min(static_cast<double>(from) + static_cast<double>(count), units);
        g_autoptr(JSCValue) part =
            jsc_value_object_invoke_method(value, "slice", G_TYPE_DOUBLE, static_cast<double>(from),
                                           G_TYPE_DOUBLE, end, G_TYPE_NONE);
        if (jsc_value_is_string(part)) text = jsc_value_to_string(part);
      }
      return text != nullptr ? std::string(text) : std::string();
    };
  }
  // WebKitGTK does not tell which frame posted; only the top-level document has
  // window.ipc, so its address is the frame's.
  message.frame_url = window->web_view_ ? window->web_view_->url() : "";
  message.web_view_label = window->label_;
  (*window->ipc_message_)(std::move(message));
}

}  // namespace kelvora::platform::gtk
