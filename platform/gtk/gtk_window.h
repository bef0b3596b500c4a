#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/url.h"
#include "platform/application.h"
#include "platform/gtk/gtk_web_view.h"

namespace kelvora::platform::gtk {

// What a new window's web view is built with.
struct WebViewSetup {
  WebKitWebContext* context = nullptr;
  std::vector<UserScript> scripts;
  const ScriptMessageHandler* ipc_message = nullptr;  // may be empty
  std::string window_message_script;
  const std::function<std::string(const MouseButtonEvent&)>* mouse_button_script = nullptr;
  base::Url page;
  base::Url app_base;
  std::vector<std::string> own_schemes;  // the shell's URL schemes
};

// A GtkApplicationWindow holding one WebKit web view.
class GtkShellWindow final : public Window {
 public:
  static base::Result<std::unique_ptr<GtkShellWindow>> create(GtkApplication* app,
                                                              const WindowSpec& spec,
                                                              WebViewSetup setup,
                                                              GtkWindow* parent);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  const std::string& label() const noexcept override { return label_; }
  WebView& web_view() noexcept override { return *web_view_; }
  void show() override;
  void hide() override;
  bool is_visible() const override;
  void present() override;

  std::string title() const override;
  WindowFlags flags() const override;
  double scale_factor() const override;
  base::Result<Position> inner_position() const override;
  base::Result<Position> outer_position() const override;
  Size inner_size() const override;
  base::Result<Size> outer_size() const override;
  Position web_view_position() const override;
  Size web_view_size() const override;
  base::Result<void> toggle_maximize() override;
  // The window's frame in physical pixels, as the window manager reports it.
  base::Result<Rect> outer_rect() const;

  GtkWindow* gtk_window() const noexcept { return window_; }
  // The column holding the web view; menubars go above it.
  GtkBox* content_box() const noexcept { return content_box_; }

 private:
  GtkShellWindow(std::string label, GtkWindow* window)
      : label_(std::move(label)), window_(window) {}

  static void on_script_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                                gpointer self);

  std::string label_;
  GtkWindow* window_;
  GtkBox* content_box_ = nullptr;
  // What GTK cannot be asked: the window manager functions it was built with.
  bool maximizable_ = true;
  bool minimizable_ = true;
  WebKitUserContentManager* content_manager_ = nullptr;
  std::unique_ptr<GtkShellWebView> web_view_;
  const ScriptMessageHandler* ipc_message_ = nullptr;
};

}  // namespace kelvora::platform::gtk
