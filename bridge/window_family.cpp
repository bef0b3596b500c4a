/*
 * Answers page commands that read windows, monitors, the pointer and the theme, mostly through a
 * table from command name to a small reader function. `run` checks the label and arguments on the
 * worker, then moves the responder into work for the main thread, where the window is looked up
 * and read. The same table decides which commands are accepted and which reader runs, so a new
 * plain read needs only a new row. Names that are known but refused go to the base class as a
 * list.
 */
#include "bridge/window_family.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/page_scripts.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::Window;
using platform::WindowFlags;

// One read of a window or of what surrounds it, on the main thread.
using WindowRead = base::Result<Value> (*)(Application& app, Window& window);

// Converts a successful read with `convert`; a failure becomes the framed text from
// `runtime_error`, so no table row has to frame window-system errors itself.
template <class T, class Convert>
base::Result<Value> answer(const base::Result<T>& read, Convert convert) {
  if (!read) return base::fail(runtime_error(read.error()));
  return convert(*read);
}

// No monitor is a valid answer, sent as null rather than as an error.
Value monitor_or_null(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Value(nullptr);
}

// The member pointer is a template argument, so each flag gets its own plain function that fits
// `WindowRead`: `flag<&WindowFlags::focused>` reads `flags().focused`.
template <bool WindowFlags::*kFlag>
base::Result<Value> flag(Application& /*app*/, Window& window) {
  return Value(window.flags().*kFlag);
}

struct Read {
  std::string_view command;
  WindowRead read;
};

// Captureless lambdas convert to function pointers, which lets the table be constexpr. The return
// type must match `WindowRead` exactly, so lambdas that return a plain value spell out
// `base::Result<Value>`, while those returning `answer(...)` already have it.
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
       // The only row that acts on the window. Success is answered with null, also when the window
       // is not resizable and nothing changed.
       auto done = window.toggle_maximize();
       if (!done) return base::fail(runtime_error(done.error()));
       return Value(nullptr);
     }},
};

// These two stay out of the table because a `WindowRead` gets only the application and one window:
// the first needs no window, the second takes coordinates.
constexpr std::string_view kAllWindows = "get_all_windows";
constexpr std::string_view kMonitorFromPoint = "monitor_from_point";

// Commands that change, create or destroy windows. The page bridge does not carry
// them out for pages: the chat page has no use for them, and the access table
// refuses them all.
constexpr std::array<std::string_view, 49> kNotCarriedOut = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

// Null for a name without a row. A found pointer refers to the static table, so it stays valid for
// the whole run.
const Read* find_read(std::string_view command) {
  const auto* found = std::find_if(std::begin(kReads), std::end(kReads),
                                   [command](const Read& read) { return read.command == command; });
  return found != std::end(kReads) ? found : nullptr;
}

// Must agree with `run`, whose last branch dereferences the result of `find_read` unchecked: a
// name accepted here needs either a table row or its own branch there.
bool is_carried_out(std::string_view command) {
  return command == kAllWindows || command == kMonitorFromPoint || find_read(command) != nullptr;
}

base::Result<Value> all_windows(Application& app) {
  Value labels = Value::array();
  // The labels come back by value, so moving each string out empties only this temporary list.
  for (std::string& label : app.window_labels()) labels.push_back(std::move(label));
  return labels;
}

}  // namespace

WindowFamily::WindowFamily(std::string_view os_name)
    : WindowSystemFamily("window", kNotCarriedOut), page_script_(drag_page_script(os_name)) {}

void WindowFamily::run(Invocation& invocation) const {
  const std::string& command = invocation.command();
  // Handled before the label is resolved, so a `label` argument plays no part in this command.
  if (command == kAllWindows) {
    return answer_on_main_thread(context(), std::move(invocation.responder), all_windows);
  }
  // Without a `label` argument the command is about the window that holds the calling web view.
  auto label = selected_label(invocation, invocation.webview.window_label);
  if (!label) return invocation.responder.reject(label.error().message);

  if (command == kMonitorFromPoint) {
    // Arguments are parsed while the responder is still here to reject with; once it is moved into
    // the main-thread call, only that work can answer.
    auto x = arg<double>(invocation, "x");
    if (!x) return invocation.responder.reject(x.error().message);
    auto y = arg<double>(invocation, "y");
    if (!y) return invocation.responder.reject(y.error().message);
    return answer_on_main_thread(
        context(), std::move(invocation.responder),
        [label = std::move(*label), x = *x, y = *y](Application& app) -> base::Result<Value> {
          // The result does not depend on the window, yet an unknown label still fails. A point
          // that lies on no monitor gives null.
          if (app.find_window(label) == nullptr) return base::fail(std::string(kWindowNotFound));
          return monitor_or_null(platform::monitor_at(app.monitors(), x, y));
        });
  }
  // The work may run after this method has returned, so it owns its label and holds the reader's
  // pointer instead of referring to the invocation.
  answer_on_main_thread(
      context(), std::move(invocation.responder),
      [read = find_read(command)->read, label = std::move(*label)](Application& app) {
        // Looked up on the main thread, when the work runs, because the window may have gone since
        // the command was sent.
        Window* window = app.find_window(label);
        // Wrapped explicitly so that both returns deduce the same lambda type.
        if (window == nullptr) return base::Result<Value>(base::fail(std::string(kWindowNotFound)));
        return read(app, *window);
      });
}

bool WindowFamily::carries_out(std::string_view command) const { return is_carried_out(command); }

}  // namespace kelvora::bridge
