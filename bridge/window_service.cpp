#include "bridge/window_service.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/service_page_scripts.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::Window;
using platform::WindowFlags;

// One read of a window or of what surrounds it, on the main thread.
using WindowRead = base::Result<Value> (*)(Application& app, Window& window);

template <class T, class Convert>
base::Result<Value> answer(const base::Result<T>& read, Convert convert) {
  if (!read) return base::fail(runtime_error(read.error()));
  return convert(*read);
}

Value monitor_or_null(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Value(nullptr);
}

template <bool WindowFlags::*kFlag>
base::Result<Value> flag(Application& /*app*/, Window& window) {
  return Value(window.flags().*kFlag);
}

struct Read {
  std::string_view command;
  WindowRead read;
};

constexpr Read kReads[] = {
    {"scale_factor",
     [](Application&, Window& window) -> base::Result<Value> {
       return Value(window.scale_factor());
     }},
    {"inner_position",
     [](Application&, Window& window) { return answer(window.inner_position(), position_json); }},
    {"outer_position",
     [](Application&, Window& window) { return answer(window.outer_position(), position_json); }},
    {"inner_size",
     [](Application&, Window& window) -> base::Result<Value> {
       return size_json(window.inner_size());
     }},
    {"outer_size",
     [](Application&, Window& window) { return answer(window.outer_size(), size_json); }},
    {"is_fullscreen", flag<&WindowFlags::fullscreen>},
    {"is_minimized", flag<&WindowFlags::minimized>},
    {"is_maximized", flag<&WindowFlags::maximized>},
    {"is_focused", flag<&WindowFlags::focused>},
    {"is_decorated", flag<&WindowFlags::decorated>},
    {"is_resizable", flag<&WindowFlags::resizable>},
    {"is_maximizable", flag<&WindowFlags::maximizable>},
    {"is_minimizable", flag<&WindowFlags::minimizable>},
    {"is_closable", flag<&WindowFlags::closable>},
    {"is_visible", flag<&WindowFlags::visible>},
    {"is_enabled", flag<&WindowFlags::enabled>},
    {"is_always_on_top", flag<&WindowFlags::always_on_top>},
    {"title", [](Application&, Window& window) -> base::Result<Value> { return window.title(); }},
    {"current_monitor",
     [](Application& app, Window& window) {
       return answer(app.current_monitor(window), monitor_or_null);
     }},
    {"primary_monitor",
     [](Application& app, Window&) -> base::Result<Value> {
       return monitor_or_null(app.primary_monitor());
     }},
    {"available_monitors",
     [](Application& app, Window&) -> base::Result<Value> {
       Value list = Value::array();
       for (const platform::Monitor& monitor : app.monitors())
         list.push_back(monitor_json(monitor));
       return list;
     }},
    {"cursor_position",
     [](Application& app, Window&) { return answer(app.cursor_position(), pointer_json); }},
    {"theme",
     [](Application& app, Window&) -> base::Result<Value> {
       return Value(platform::theme_name(app.theme()));
     }},
    // The drag region's double click, as a title bar's.
    {"internal_toggle_maximize",
     [](Application&, Window& window) -> base::Result<Value> {
       auto done = window.toggle_maximize();
       if (!done) return base::fail(runtime_error(done.error()));
       return Value(nullptr);
     }},
};

const Read* find_read(std::string_view command) {
  const auto* found = std::find_if(std::begin(kReads), std::end(kReads),
                                   [command](const Read& read) { return read.command == command; });
  return found != std::end(kReads) ? found : nullptr;
}

base::Result<Value> window_labels(Application& app) {
  Value labels = Value::array();
  for (std::string& label : app.window_labels()) labels.push_back(std::move(label));
  return labels;
}

}  // namespace

WindowService::WindowService(std::string_view os_name)
    : TableService("window"), page_script_(drag_page_script(os_name)) {}

std::span<const Command<WindowService>> WindowService::commands() noexcept {
  using F = WindowService;
  // The reads in the order of the default permission set, then the commands that
  // change, create or destroy windows. The page bridge does not carry those out for
  // pages: the chat page has no use for them, and the access table refuses them all.
  static constexpr Command<F> kTable[] = {
      {"get_all_windows", &F::all_windows},
      {"scale_factor", &F::read},
      {"inner_position", &F::read},
      {"outer_position", &F::read},
      {"inner_size", &F::read},
      {"outer_size", &F::read},
      {"is_fullscreen", &F::read},
      {"is_minimized", &F::read},
      {"is_maximized", &F::read},
      {"is_focused", &F::read},
      {"is_decorated", &F::read},
      {"is_resizable", &F::read},
      {"is_maximizable", &F::read},
      {"is_minimizable", &F::read},
      {"is_closable", &F::read},
      {"is_visible", &F::read},
      {"is_enabled", &F::read},
      {"title", &F::read},
      {"current_monitor", &F::read},
      {"primary_monitor", &F::read},
      {"monitor_from_point", &F::monitor_from_point},
      {"available_monitors", &F::read},
      {"cursor_position", &F::read},
      {"theme", &F::read},
      {"is_always_on_top", &F::read},
      {"internal_toggle_maximize", &F::read},
      refused<F>("center"),
      refused<F>("close"),
      refused<F>("create"),
      refused<F>("destroy"),
      refused<F>("hide"),
      refused<F>("maximize"),
      refused<F>("minimize"),
      refused<F>("request_user_attention"),
      refused<F>("set_always_on_bottom"),
      refused<F>("set_always_on_top"),
      refused<F>("set_background_color"),
      refused<F>("set_badge_count"),
      refused<F>("set_badge_label"),
      refused<F>("set_closable"),
      refused<F>("set_content_protected"),
      refused<F>("set_cursor_grab"),
      refused<F>("set_cursor_icon"),
      refused<F>("set_cursor_position"),
      refused<F>("set_cursor_visible"),
      refused<F>("set_decorations"),
      refused<F>("set_effects"),
      refused<F>("set_enabled"),
      refused<F>("set_focus"),
      refused<F>("set_focusable"),
      refused<F>("set_fullscreen"),
      refused<F>("set_icon"),
      refused<F>("set_ignore_cursor_events"),
      refused<F>("set_max_size"),
      refused<F>("set_maximizable"),
      refused<F>("set_min_size"),
      refused<F>("set_minimizable"),
      refused<F>("set_position"),
      refused<F>("set_progress_bar"),
      refused<F>("set_resizable"),
      refused<F>("set_shadow"),
      refused<F>("set_simple_fullscreen"),
      refused<F>("set_size"),
      refused<F>("set_size_constraints"),
      refused<F>("set_skip_taskbar"),
      refused<F>("set_theme"),
      refused<F>("set_title"),
      refused<F>("set_title_bar_style"),
      refused<F>("set_visible_on_all_workspaces"),
      refused<F>("show"),
      refused<F>("start_dragging"),
      refused<F>("start_resize_dragging"),
      refused<F>("toggle_maximize"),
      refused<F>("unmaximize"),
      refused<F>("unminimize"),
      // Listed in the catalogue, but not a command this service knows.
      {"set_overlay_icon", nullptr, Execution::kInline, {}, false, Serving::kListed},
  };
  return kTable;
}

base::Result<void> WindowService::all_windows(Invocation& invocation) const {
  answer_on_main_thread(context(), std::move(invocation.responder), window_labels);
  return {};
}

base::Result<void> WindowService::monitor_from_point(Invocation& invocation) const {
  auto label = KELVORA_TRY(selected_label(invocation, invocation.web_view.window_label));
  auto x = KELVORA_TRY(arg<double>(invocation, "x"));
  auto y = KELVORA_TRY(arg<double>(invocation, "y"));
  answer_on_main_thread(context(), std::move(invocation.responder),
                        [label = std::move(label), x, y](Application& app) -> base::Result<Value> {
                          if (app.find_window(label) == nullptr)
                            return base::fail(std::string(kWindowNotFound));
                          return monitor_or_null(platform::monitor_at(app.monitors(), x, y));
                        });
  return {};
}

base::Result<void> WindowService::read(Invocation& invocation) const {
  auto label = KELVORA_TRY(selected_label(invocation, invocation.web_view.window_label));
  answer_on_main_thread(
      context(), std::move(invocation.responder),
      [read = find_read(invocation.command())->read, label = std::move(label)](Application& app) {
        Window* window = app.find_window(label);
        if (window == nullptr) return base::Result<Value>(base::fail(std::string(kWindowNotFound)));
        return read(app, *window);
      });
  return {};
}

}  // namespace kelvora::bridge
