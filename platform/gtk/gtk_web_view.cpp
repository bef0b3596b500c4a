#include "platform/gtk/gtk_web_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/script_template.h"
#include "platform/link_policy.h"
#include "platform/main_thread.h"
#include "platform/page_address.h"

namespace kelvora::platform::gtk {

extern const std::string_view kShellPageHtml;
extern const std::string_view kHistoryKeyScript;

namespace {

// The shell's own pages share one look: a title, a heading, a text, the retry button
// and, for the offline page, a note. Every text is the shell's own, never the page's.
struct ShellPage {
  std::string_view id;
  std::string_view title;
  std::string_view heading;
  std::string_view text;
  std::string_view note;
};

constexpr ShellPage kOfflinePage{
    "kelvora-offline", "Không có kết nối - Kelvora", "Không thể kết nối tới Kelvora",
    "Vui lòng kiểm tra kết nối mạng của bạn. Kelvora sẽ tự động thử lại khi có mạng.",
    "<small>Đang chờ kết nối…</small>"};

// Shown when a site other than Kelvora, reached from the lesson (a sign-in, say), does
// not answer: it names that site, so the user does not take Kelvora for broken.
// __HOST__ is the site's host, escaped.
constexpr ShellPage kSiteUnreachablePage{
    "kelvora-site-unreachable", "Không mở được trang - Kelvora", "Không thể kết nối tới __HOST__",
    "Trang __HOST__ không phản hồi, hoặc máy của bạn đang mất mạng. Bài học của bạn vẫn ở "
    "Kelvora: bấm Alt+← để quay lại.",
    "<small>Đang chờ kết nối…</small>"};

constexpr ShellPage kCrashPage{
    "kelvora-crashed", "Kelvora gặp sự cố", "Trang trò chuyện gặp sự cố",
    "Trang đã dừng đột ngột nhiều lần liên tiếp nên Kelvora tạm ngừng tự tải lại.\n"
    "    Bạn có thể thử lại ngay; nếu lỗi vẫn tiếp diễn, hãy khởi động lại Kelvora.",
    ""};

void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

// `host` is written into the page escaped: it comes from the address the page asked for.
std::string render(const ShellPage& page, std::string_view host = {}) {
  std::string html(kShellPageHtml);
  const std::pair<std::string_view, std::string_view> fields[] = {{"__ID__", page.id},
                                                                  {"__TITLE__", page.title},
                                                                  {"__HEADING__", page.heading},
                                                                  {"__TEXT__", page.text},
                                                                  {"__NOTE__", page.note}};
  for (const auto& [marker, value] : fields) {
    const std::size_t at = html.find(marker);
    if (at != std::string::npos) html.replace(at, marker.size(), value);
  }
  const std::string plain(host);
  g_autofree char* escaped = g_markup_escape_text(plain.c_str(), -1);
  replace_all(html, "__HOST__", escaped);
  return html;
}

// The host of `uri` as the user knows it (Unicode for an internationalised name).
std::string display_host(const std::string& uri) {
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed != nullptr ? g_uri_get_host(parsed) : nullptr;
  if (host == nullptr || *host == '\0') return uri;
  g_autofree char* unicode = g_hostname_to_unicode(host);
  return unicode != nullptr ? unicode : host;
}

constexpr const char* kLinkFailedTitle = "Không mở được liên kết - Kelvora";
constexpr const char* kLinkFailedHeading = "Không mở được liên kết";
constexpr const char* kLinkFailedText = "Trên máy chưa có ứng dụng nào mở được “%s”.";
constexpr const char* kCloseLabel = "Đó_ng";
// A longer address is cut for the message: the page chose it.
constexpr glong kShownAddressChars = 120;

// The user is told in a message of its own beside the window, which they close.
void tell_link_failed(GtkWidget* view, const char* uri) {
  GtkWindow* parent = nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (gtk_widget_is_toplevel(toplevel)) parent = GTK_WINDOW(toplevel);
  std::string shown = g_utf8_validate(uri, -1, nullptr) ? uri : "";
  if (g_utf8_strlen(shown.c_str(), -1) > kShownAddressChars) {
    const char* end = g_utf8_offset_to_pointer(shown.c_str(), kShownAddressChars);
    shown = std::string(shown.c_str(), end) + "…";
  }
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_NONE, "%s", kLinkFailedHeading);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), kLinkFailedText,
                                           shown.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), kCloseLabel, GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), kLinkFailedTitle);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

// Retries of an unreachable page wait 2 s, 4 s, 8 s, ... up to 30 s.
constexpr unsigned kFirstRetrySeconds = 2;
constexpr unsigned kLongestRetrySeconds = 30;

// A content process that dies is replaced and the page reloaded: at once the first
// time, then after 1 s, 2 s, 4 s, ... up to 30 s while earlier crashes are remembered
// (10 minutes). The third crash within 60 s shows the crash page instead, whose retry
// button starts the count afresh.
constexpr gint64 kCrashMemoryUs = gint64{10} * 60 * G_USEC_PER_SEC;
constexpr gint64 kCrashBurstUs = gint64{60} * G_USEC_PER_SEC;
constexpr std::size_t kCrashBurstLimit = 3;
constexpr unsigned kLongestCrashDelaySeconds = 30;

// The pointer buttons X11 numbers 8 and 9; the page sees them as buttons 3 and 4.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// A key that steps through the history: Alt+Left and Alt+Right, and the keyboard's
// own Back and Forward keys.
struct HistoryKey {
  std::string_view key;  // the DOM key and code
  bool alt;
  bool forward;
};

std::optional<HistoryKey> history_key(const GdkEventKey* event) {
  constexpr auto kMods = static_cast<guint>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                            GDK_SUPER_MASK | GDK_META_MASK);
  const guint mods = event->state & kMods;
  switch (event->keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      if (mods == GDK_MOD1_MASK) return HistoryKey{"ArrowLeft", true, false};
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      if (mods == GDK_MOD1_MASK) return HistoryKey{"ArrowRight", true, true};
      break;
    case GDK_KEY_Back:
      if (mods == 0) return HistoryKey{"BrowserBack", false, false};
      break;
    case GDK_KEY_Forward:
      if (mods == 0) return HistoryKey{"BrowserForward", false, true};
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool is_network_failure(GError* error) {
  if (error == nullptr) return true;
  // A cancelled load (the user or the page navigated on) and a response turned into
  // a download are not failures to reach the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
  if (error->domain == WEBKIT_POLICY_ERROR) return false;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
    return false;
  }
  return true;
}

}  // namespace

void open_with_desktop(GtkWidget* view, const char* uri) {
  if (uri == nullptr || !may_leave_for_the_desktop(uri)) return;
  struct Launch {
    GtkWidget* view;
    std::string uri;
  };
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_warning("no application opened a link: %s", error->message);
          g_error_free(error);
          tell_link_failed(launch->view, launch->uri.c_str());
        }
        g_object_unref(launch->view);
      },
      new Launch{GTK_WIDGET(g_object_ref(view)), uri});
}

GtkShellWebView::GtkShellWebView(
    std::string label, WebKitWebView* view, base::Url app_base,
    std::vector<std::string> own_schemes,
    const std::function<std::string(const MouseButtonEvent&)>* mouse_button_script)
    : label_(std::move(label)),
      mouse_button_script_(mouse_button_script),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      app_base_(std::move(app_base)),
      own_schemes_(std::move(own_schemes)) {
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  network_handler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                      G_CALLBACK(on_network_changed), this);
}

GtkShellWebView::~GtkShellWebView() {
  assert_main_thread();
  cancel_retry();
  cancel_crash_reload();
  if (offline_idle_ != 0) g_source_remove(offline_idle_);
  g_signal_handler_disconnect(g_network_monitor_get_default(), network_handler_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

std::string GtkShellWebView::url() const {
  assert_main_thread();
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

void GtkShellWebView::load_url(const std::string& url) {
  assert_main_thread();
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkShellWebView::reload() {
  assert_main_thread();
  webkit_web_view_reload(view_);
}

void GtkShellWebView::evaluate_script(const std::string& script,
                                      std::move_only_function<void(base::Result<void>)> done) {
  assert_main_thread();
  using Done = std::move_only_function<void(base::Result<void>)>;
  if (!done) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> finished(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) {
          std::string message = error->message;
          g_error_free(error);
          (*finished)(base::fail(std::move(message)));
          return;
        }
        (*finished)({});
      },
      new Done(std::move(done)));
}

// Camera and microphone are granted without a prompt, but only to the application's
// own pages: WebKitGTK does not say which frame asked, so the page shown decides.
gboolean GtkShellWebView::on_permission_request(WebKitWebView* view,
                                                WebKitPermissionRequest* request, gpointer self) {
  auto* web_view = static_cast<GtkShellWebView*>(self);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
      !WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    return FALSE;  // WebKit's default: denied
  }
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && is_app_origin(uri, web_view->app_base_)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean GtkShellWebView::on_run_file_chooser(WebKitWebView* view,
                                              WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new("Chọn tệp", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Hủy",
                                  GTK_RESPONSE_CANCEL, "_Mở", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser,
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    std::vector<const char*> paths;
    for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(static_cast<char*>(f->data));
    paths.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, paths.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  gtk_widget_destroy(dialog);
  return TRUE;
}

// alert, confirm and prompt show nothing: confirm answers false, prompt null. Leaving
// a page that asks before unloading is allowed.
gboolean GtkShellWebView::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;
  }
  return TRUE;
}

// A new window becomes the user's browser (or, for another scheme, the desktop's
// handler for it), and only when the user asked for it: a page or frame must not
// open the browser by itself.
GtkWidget* GtkShellWebView::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                      gpointer) {
  if (!webkit_navigation_action_is_user_gesture(action)) return nullptr;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  open_with_desktop(GTK_WIDGET(view),
                    request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  return nullptr;
}

// Links leave the window, the lesson stays: see route_navigation.
bool GtkShellWebView::route(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (target == nullptr) return false;
  const char* shown = webkit_web_view_get_uri(view_);
  const Navigation navigation{
      .target = target,
      .shown = shown != nullptr ? shown : "",
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .link_click = webkit_navigation_action_get_navigation_type(action) ==
                    WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .redirect = webkit_navigation_action_is_redirect(action) != FALSE,
  };
  const LinkRoute where = route_navigation(navigation, app_base_, own_schemes_);
  if (where == LinkRoute::kStay) return false;
  // Copied first: ignoring the decision may let WebKit free the request.
  const std::string address = target;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (where != LinkRoute::kDrop) open_with_desktop(GTK_WIDGET(view_), address.c_str());
  return true;
}

// Navigations follow the link policy; responses the view cannot show, and
// attachments, become downloads.
gboolean GtkShellWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return static_cast<GtkShellWebView*>(self)->route(WEBKIT_NAVIGATION_POLICY_DECISION(decision))
               ? TRUE
               : FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  bool attachment = false;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    char* disposition = nullptr;
    if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
      attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
      g_free(disposition);
    }
  }
  if (attachment || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean GtkShellWebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer self) {
  auto* web_view = static_cast<GtkShellWebView*>(self);
  if (!is_network_failure(error)) return FALSE;
  web_view->failed_uri_ = uri != nullptr ? uri : "";
  web_view->load_state_ = LoadState::Failed;
  // The failed load still finishes; the offline page is loaded after that.
  if (web_view->offline_idle_ == 0) {
    web_view->offline_idle_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* wv = static_cast<GtkShellWebView*>(data);
          wv->offline_idle_ = 0;
          wv->show_offline_page();
          return G_SOURCE_REMOVE;
        },
        web_view);
  }
  return TRUE;
}

void GtkShellWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* web_view = static_cast<GtkShellWebView*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    // Whatever loads now (a navigation, or the crash page's retry button) takes the
    // place of a reload still waiting after a crash.
    web_view->cancel_crash_reload();
    if (web_view->load_state_ == LoadState::CrashPage) {
      web_view->load_state_ = LoadState::Normal;
      web_view->crash_times_.clear();
    }
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  switch (web_view->load_state_) {
    case LoadState::Failed:
      break;  // the failed load's own end; the offline page follows
    case LoadState::OfflinePending:
      web_view->load_state_ = LoadState::Offline;
      web_view->schedule_retry();
      break;
    case LoadState::CrashPagePending:
      web_view->load_state_ = LoadState::CrashPage;
      break;
    case LoadState::CrashPage:
      break;
    case LoadState::Offline:
    case LoadState::Normal:
      web_view->load_state_ = LoadState::Normal;
      web_view->retry_attempt_ = 0;
      web_view->cancel_retry();
      break;
  }
}

void GtkShellWebView::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* web_view = static_cast<GtkShellWebView*>(self);
  // A crash and an exceeded memory limit are recovered alike; an end the shell asked
  // for is its own doing.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) web_view->recover_from_crash();
}

gboolean GtkShellWebView::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  return static_cast<GtkShellWebView*>(self)->handle_extra_button(event) ? TRUE : FALSE;
}

gboolean GtkShellWebView::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<GtkShellWebView*>(self)->handle_history_key(event) ? TRUE : FALSE;
}

// WebKit takes Alt+Left and Alt+Right for scrolling and never hands them back, so
// they are taken here, before WebKit sees them, and replayed for the page, which
// may keep them to itself.
bool GtkShellWebView::handle_history_key(const GdkEventKey* event) {
  const auto key = history_key(event);
  if (!key) return false;
  namespace json = base::json;
  const json::Value replay(json::Object{
      {"key", std::string(key->key)},
      {"code", std::string(key->key)},
      {"altKey", key->alt},
      {"forward", key->forward},
  });
  evaluate_script(base::ScriptTemplate().value("history_key", replay).render(kHistoryKeyScript));
  return true;
}

void GtkShellWebView::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* web_view = static_cast<GtkShellWebView*>(self);
  if (available && web_view->load_state_ == LoadState::Offline) web_view->retry_now();
}

// WebKitGTK neither navigates on the back and forward buttons nor reports them to
// the page properly (it gives `button` 0), so they are taken here, before the page
// sees them, and replayed as DOM events.
bool GtkShellWebView::handle_extra_button(const GdkEventButton* event) {
  if (event->button != kBackButton && event->button != kForwardButton) return false;
  const bool press = event->type == GDK_BUTTON_PRESS;
  const bool release = event->type == GDK_BUTTON_RELEASE;
  if (!press && !release) return true;  // GDK's extra double/triple-press events

  const unsigned dom_button = event->button == kBackButton ? 3 : 4;
  if (press) {
    gint double_click_ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms, nullptr);
    const bool again = event->button == last_press_button_ &&
                       event->time - last_press_time_ <= static_cast<guint32>(double_click_ms);
    click_count_ = again ? click_count_ + 1 : 1;
    last_press_button_ = event->button;
    last_press_time_ = event->time;
    extra_buttons_down_ |= 1u << dom_button;
  } else {
    extra_buttons_down_ &= ~(1u << dom_button);
  }

  // Bit n is set while button n is down: 0 primary, 1 secondary, 2 middle, 3 back, 4 forward.
  unsigned buttons = extra_buttons_down_;
  if (event->state & GDK_BUTTON1_MASK) buttons |= 1u << 0;
  if (event->state & GDK_BUTTON3_MASK) buttons |= 1u << 1;
  if (event->state & GDK_BUTTON2_MASK) buttons |= 1u << 2;

  if (mouse_button_script_ == nullptr || !*mouse_button_script_) return true;
  MouseButtonEvent replay;
  replay.press = press;
  replay.button = static_cast<int>(dom_button);
  replay.x = event->x;
  replay.y = event->y;
  replay.buttons = buttons;
  replay.click_count = click_count_;
  replay.control = (event->state & GDK_CONTROL_MASK) != 0;
  replay.command = (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  replay.shift = (event->state & GDK_SHIFT_MASK) != 0;
  replay.option = (event->state & GDK_MOD1_MASK) != 0;
  const std::string script = (*mouse_button_script_)(replay);
  evaluate_script(script);
  return true;
}

// Kelvora's own offline page speaks of Kelvora; another site's failure names that site.
void GtkShellWebView::show_offline_page() {
  if (load_state_ != LoadState::Failed) return;
  load_state_ = LoadState::OfflinePending;
  const bool ours = is_app_origin(failed_uri_, app_base_);
  show_in_place_of(
      ours ? render(kOfflinePage) : render(kSiteUnreachablePage, display_host(failed_uri_)),
      failed_uri_);
}

// The shell's own page, shown at the address of the page it stands in for: its retry
// button's reload loads that page again. Without that address as the document's own,
// the reload would load an empty document.
void GtkShellWebView::show_in_place_of(const std::string& html, const std::string& uri) {
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri.c_str(), uri.c_str());
}

void GtkShellWebView::schedule_retry() {
  cancel_retry();
  unsigned seconds = kFirstRetrySeconds;
  for (unsigned i = 0; i < retry_attempt_ && seconds < kLongestRetrySeconds; ++i) seconds *= 2;
  seconds = std::min(seconds, kLongestRetrySeconds);
  ++retry_attempt_;
  retry_source_ = g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        auto* web_view = static_cast<GtkShellWebView*>(data);
        web_view->retry_source_ = 0;
        web_view->retry_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellWebView::retry_now() {
  cancel_retry();
  if (load_state_ != LoadState::Offline || failed_uri_.empty()) return;
  load_state_ = LoadState::Normal;
  webkit_web_view_load_uri(view_, failed_uri_.c_str());
}

void GtkShellWebView::recover_from_crash() {
  cancel_crash_reload();
  const gint64 now = g_get_monotonic_time();
  while (!crash_times_.empty() && now - crash_times_.front() > kCrashMemoryUs) {
    crash_times_.pop_front();
  }
  crash_times_.push_back(now);
  const auto recent =
      static_cast<std::size_t>(std::count_if(crash_times_.begin(), crash_times_.end(),
                                             [now](gint64 t) { return now - t <= kCrashBurstUs; }));
  if (recent >= kCrashBurstLimit) {
    show_crash_page();
    return;
  }
  const std::size_t earlier = crash_times_.size() - 1;
  const unsigned seconds = earlier == 0 ? 0
                                        : std::min(1u << std::min<std::size_t>(earlier - 1, 5),
                                                   kLongestCrashDelaySeconds);
  if (seconds == 0) {
    webkit_web_view_reload(view_);
    return;
  }
  crash_reload_source_ = g_timeout_add_seconds(
      seconds,
      [](gpointer data) -> gboolean {
        auto* web_view = static_cast<GtkShellWebView*>(data);
        web_view->crash_reload_source_ = 0;
        webkit_web_view_reload(web_view->view_);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellWebView::show_crash_page() {
  cancel_retry();
  load_state_ = LoadState::CrashPagePending;
  const char* uri = webkit_web_view_get_uri(view_);
  const std::string page = uri != nullptr && *uri != '\0' ? uri : app_base_.href();
  show_in_place_of(render(kCrashPage), page);
}

void GtkShellWebView::cancel_crash_reload() {
  if (crash_reload_source_ != 0) {
    g_source_remove(crash_reload_source_);
    crash_reload_source_ = 0;
  }
}

void GtkShellWebView::cancel_retry() {
  if (retry_source_ != 0) {
    g_source_remove(retry_source_);
    retry_source_ = 0;
  }
}

}  // namespace kelvora::platform::gtk
