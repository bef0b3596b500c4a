#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/main_thread.h"
#include "platform/shell_config.h"
#include "platform/web_view.h"
#include "platform/window_spec.h"

namespace kelvora::platform {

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
};

class Application;

// What the shell gives the platform layer when the application is built.
struct ApplicationSetup {
  // Scripts for a new web view, in injection order (after the web view layer's own).
  std::function<std::vector<UserScript>(const WindowSpec& spec)> startup_scripts;
  // Handlers for custom URL schemes, by scheme name, on every web view.
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  // The web view layer's own start-up script, injected before the list above: it
  // defines `window.ipc`, posting to the "ipc" channel.
  std::string window_message_script;
  // The script that replays a back or forward button press or release in the page.
  std::function<std::string(const MouseButtonEvent& event)> mouse_button_script;
  // Receives what pages post to the "ipc" script message channel.
  ScriptMessageHandler ipc_message;
  // Runs once when the event loop is ready and the configured windows exist.
  std::function<base::Result<void>(Application& app)> setup_hook;
  // Runs once on the main thread after the event loop has ended, while the
  // application and its windows still exist; work that could still reach them from
  // other threads is finished here.
  std::function<void()> loop_end_hook;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual MainThread& main_thread() noexcept = 0;
  virtual const ShellConfig& config() const noexcept = 0;
  // Creates a window with its web view loading the spec's page address.
  virtual base::Result<Window*> create_window(const WindowSpec& spec) = 0;
  virtual Window* find_window(std::string_view label) noexcept = 0;
  // Ends the event loop; the process exits with `status`. Callable from any thread.
  virtual void quit(int status) = 0;
};

}  // namespace kelvora::platform
