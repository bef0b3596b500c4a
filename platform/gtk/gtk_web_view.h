#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"
#include "platform/web_view.h"

namespace kelvora::platform::gtk {

// The WebKitGTK web view of one window and what the shell decides inside it:
// camera and microphone, file choosing, script dialogs, extra mouse buttons and
// history keys, links and new windows, downloads, the offline page and recovery
// from a crashed content process.
class GtkShellWebView final : public WebView {
 public:
  // Takes a reference on `view`. `app_base` is the base address: its origin is the
  // only one granted the camera and microphone. `own_schemes` are the shell's URL
  // schemes, which load in the view.
  // `mouse_button_script` (may be null) renders the replay of back/forward buttons;
  // it outlives the web view.
  GtkShellWebView(std::string label, WebKitWebView* view, base::Url app_base,
                  std::vector<std::string> own_schemes,
                  const std::function<std::string(const MouseButtonEvent&)>* mouse_button_script);
  ~GtkShellWebView() override;
  GtkShellWebView(const GtkShellWebView&) = delete;
  GtkShellWebView& operator=(const GtkShellWebView&) = delete;

  const std::string& label() const noexcept override { return label_; }
  std::string url() const override;
  void load_url(const std::string& url) override;
  void reload() override;
  void evaluate_script(const std::string& script,
                       std::move_only_function<void(base::Result<void>)> done = nullptr) override;

  WebKitWebView* widget() const noexcept { return view_; }

 private:
  enum class LoadState : std::uint8_t {
    Normal,
    Failed,
    OfflinePending,
    Offline,
    CrashPagePending,
    CrashPage,
  };

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer self);
  static gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request,
                                      gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  bool route(WebKitNavigationPolicyDecision* decision);
  bool handle_extra_button(const GdkEventButton* event);
  bool handle_history_key(const GdkEventKey* event);
  void show_offline_page();
  void show_in_place_of(const std::string& html, const std::string& uri);
  void schedule_retry();
  void retry_now();
  void cancel_retry();
  void recover_from_crash();
  void show_crash_page();
  void cancel_crash_reload();

  std::string label_;
  const std::function<std::string(const MouseButtonEvent&)>* mouse_button_script_;
  WebKitWebView* view_;
  base::Url app_base_;
  std::vector<std::string> own_schemes_;

  LoadState load_state_ = LoadState::Normal;
  std::string failed_uri_;
  unsigned retry_attempt_ = 0;
  guint retry_source_ = 0;
  guint offline_idle_ = 0;
  gulong network_handler_ = 0;

  // Ends of the content process not asked for by the shell, oldest first
  // (g_get_monotonic_time), and the reload waiting after the latest one.
  std::deque<gint64> crash_times_;
  guint crash_reload_source_ = 0;

  // Extra mouse buttons: pressed state (bit 3 back, bit 4 forward) and click count.
  unsigned extra_buttons_down_ = 0;
  guint last_press_button_ = 0;
  guint32 last_press_time_ = 0;
  int click_count_ = 0;
};

// Hands an address to the desktop's default handler for its scheme (the user's
// browser for a web address); local files are not handed on. When no application
// takes it, the user is told beside the window of `view`.
void open_with_desktop(GtkWidget* view, const char* uri);

}  // namespace kelvora::platform::gtk
