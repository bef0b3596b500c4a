#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/hot_keys.h"
#include "platform/main_thread.h"
#include "platform/menus.h"
#include "platform/notifications.h"
#include "platform/status_icons.h"
#include "platform/web_view.h"
#include "platform/window_events.h"
#include "platform/window_geometry.h"
#include "platform/window_spec.h"

namespace kelvora::platform {

// Straight RGBA rows, 8 bits per channel.
struct RgbaImage {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A top-level window with its one web view; main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const noexcept = 0;
  virtual WebView& web_view() noexcept = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool is_visible() const = 0;
  // Shows, raises and focuses the window.
  virtual void present() = 0;

  // Reads for pages, in physical pixels. An error carries the window system's bare
  // text, which the bridge frames for pages: where the system cannot tell (global
  // positions under Wayland), it says so.
  virtual std::string title() const = 0;
  virtual WindowFlags flags() const = 0;
  virtual double scale_factor() const = 0;
  // The content area (inner) and the whole window with its frame (outer).
  virtual base::Result<Position> inner_position() const = 0;
  virtual base::Result<Position> outer_position() const = 0;
  virtual Size inner_size() const = 0;
  virtual base::Result<Size> outer_size() const = 0;
  // The web view's place inside the window and its size.
  virtual Position web_view_position() const = 0;
  virtual Size web_view_size() const = 0;
  // Maximises a maximised window back, or maximises it; nothing when it is not
  // resizable. The window manager may confirm later.
  virtual base::Result<void> toggle_maximize() = 0;
};

class Application;

// Told about the application's life, on the main thread. Each part of the shell that
// needs to know (the page bridge, the tray, shortcuts, deep links) attaches its own.
class LifecycleObserver {
 public:
  virtual ~LifecycleObserver() = default;
  // The event loop is ready and the configured windows exist. An error ends start-up.
  virtual base::Result<void> on_ready(Application& /*app*/) { return {}; }
  // The event loop has ended; the application and its windows still exist, but
  // nothing handed to the main thread runs any more.
  virtual void on_loop_end() {}
  // The desktop asked the running application to open these addresses.
  virtual void on_open_urls(std::span<const std::string> /*urls*/) {}
  // The application was started again while it runs; the platform has already
  // brought the main window forward.
  virtual void on_second_start() {}
};

// The status-bar icon the configuration declares, which the platform layer creates
// while it builds the application: no menu, no handlers.
struct DeclaredStatusIcon {
  std::string id;
  RgbaImage image;
  bool template_image = false;
  bool menu_on_left_click = false;
  std::string title;  // empty: none
  std::string tooltip;
};

// What the platform layer needs of the configuration to build the event loop and
// the windows.
struct ApplicationSettings {
  std::string identifier;    // one instance per identifier and user session
  std::string product_name;  // the name the desktop shows
  std::string version;       // what the About item shows
  std::string base_address;  // relative window addresses resolve against it
  std::vector<WindowSpec> windows;
  RgbaImage window_icon;
  // The program's arguments, read only as addresses to open: a first start opens
  // them once ready, a second start hands them to the running instance.
  std::vector<std::string> open_urls;
  std::optional<DeclaredStatusIcon> status_icon;
};

// What the shell gives the platform layer when the application is built.
struct ApplicationSetup {
  // Scripts for a new web view, in injection order (after the web view layer's own).
  std::function<std::vector<UserScript>(const WindowSpec& spec)> page_scripts;
  // Handlers for custom URL schemes, by scheme name, on every web view.
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  // The web view layer's own page script, injected before the list above: it
  // defines `window.ipc`, posting to the "ipc" channel.
  std::string window_message_script;
  // The script that replays a back or forward button press or release in the page.
  std::function<std::string(const MouseButtonEvent& event)> mouse_button_script;
  // Receives what pages post to the "ipc" script message channel.
  ScriptMessageHandler ipc_message;
  // Told about the application's life, in this order; they must outlive the run.
  std::vector<LifecycleObserver*> observers;
  // Told about the windows and web views; they must outlive the run.
  std::vector<WindowObserver*> window_observers;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual MainThread& main_thread() noexcept = 0;
  // Creates a window with its web view loading the spec's page address.
  virtual base::Result<Window*> create_window(const WindowSpec& spec) = 0;
  virtual Window* find_window(std::string_view label) noexcept = 0;
  // The labels of every window, in label order.
  virtual std::vector<std::string> window_labels() const = 0;
  // Ends the event loop; the process exits with `status`. Callable from any thread.
  virtual void quit(int status) = 0;

  // Main thread only; physical pixels in the desktop's coordinates.
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // The monitor the window overlaps most; none when it overlaps none.
  virtual base::Result<std::optional<Monitor>> current_monitor(const Window& window) const = 0;
  virtual base::Result<PointerPosition> cursor_position() const = 0;
  // The desktop's light or dark appearance.
  virtual Theme theme() const = 0;
  // The desktop's notification server; null where the platform has none.
  virtual Notifications* notifications() noexcept { return nullptr; }
  // System-wide shortcuts; null where the platform offers none. Main thread only.
  virtual HotKeys* hot_keys() noexcept { return nullptr; }
  // Native menus and status-bar icons; null where the platform has none.
  virtual Menus* menus() noexcept { return nullptr; }
  virtual StatusIcons* status_icons() noexcept { return nullptr; }
};

}  // namespace kelvora::platform
