/*
 * Runs the application on GTK and WebKitGTK, owning its windows, the web contexts behind them and
 * the main loop. run_application() checks the thread and the base address, then GtkShellApp::run()
 * enters the loop, whose startup signal sets the icon and whose first activation creates the
 * configured windows and calls the setup hook. Custom-scheme requests go from on_scheme_request()
 * to a handler in setup_.schemes and are answered through a GtkSchemeResponder. Answers and quit
 * requests pass through main_thread_.invoke(), so they reach GTK on the main thread.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/download_name.h"
#include "platform/gtk/gtk_main_thread.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/run.h"
#include "platform/page_address.h"

namespace kelvora::platform::gtk {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(stderr);
  std::abort();
}

std::string join_path(const char* folder, const std::string& name) {
  g_autofree char* path = g_build_filename(folder, name.c_str(), nullptr);
  return path;
}

// Answers one custom-scheme request; usable from any thread, the WebKit request
// itself is completed on the main thread.
class GtkSchemeResponder final : public SchemeResponder {
 public:
  // Takes a reference of its own because the answer may come long after WebKit's callback has
  // returned. main_thread_ is held by reference, so a responder must not outlive the application
  // object.
  GtkSchemeResponder(WebKitURISchemeRequest* request, MainThread& main_thread)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), main_thread_(main_thread) {}

  ~GtkSchemeResponder() override {
    if (request_ == nullptr) return;
    WebKitURISchemeRequest* request = request_;
    main_thread_.invoke([request] { g_object_unref(request); });
  }

  void respond(SchemeResponse response) override {
    // The first call takes the request away; a later one finds null and does nothing, and the
    // destructor then has nothing to release.
    WebKitURISchemeRequest* request = std::exchange(request_, nullptr);
    if (request == nullptr) return;
    main_thread_.invoke([request, response = std::move(response)] {
      // g_bytes_new copies the body, so the stream stays valid after the lambda and its response
      // are gone.
      GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* answer =
          webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& header : response.headers) {
        // The content type is also set on the response itself, from which WebKit takes the MIME
        // type; the header is still passed on with the rest.
        if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
          webkit_uri_scheme_response_set_content_type(answer, header.value.c_str());
        }
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
      }
      webkit_uri_scheme_response_set_status(answer, response.status, nullptr);
      webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
      webkit_uri_scheme_request_finish_with_response(request, answer);
      g_object_unref(answer);
      g_object_unref(stream);
      g_bytes_unref(bytes);
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  MainThread& main_thread_;
};

// Reads blocking, in pieces of up to 16384 bytes, until the stream reports its end (0) or an error
// (-1). A request without a body gives an empty vector.
std::vector<std::uint8_t> read_request_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  while (true) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  g_object_unref(stream);
  return body;
}

class GtkShellApp final : public Application {
 public:
  GtkShellApp(ShellConfig config, ApplicationSetup setup, base::Url base)
      : config_(std::move(config)), setup_(std::move(setup)), base_(std::move(base)) {}

  ~GtkShellApp() override {
    // Windows go first because their web views were created on the contexts released next.
    windows_.clear();
    for (auto& [key, context] : contexts_) g_object_unref(context);
    if (app_ != nullptr) g_object_unref(app_);
  }

  int run() {
    g_set_prgname(config_.identifier.c_str());
    g_set_application_name(config_.product_name.c_str());
    app_ = gtk_application_new(config_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
    // The shell reads no arguments; the second instance hands over only its activation.
    const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
    if (setup_.loop_end_hook) setup_.loop_end_hook();
    // A failure reported by GApplication wins over the status given to quit().
    return status != 0 ? status : exit_status_;
  }

  MainThread& main_thread() noexcept override { return main_thread_; }
  const ShellConfig& config() const noexcept override { return config_; }

  // The window enters windows_ only after the steps that can return an error, so a failed call
  // leaves no entry and the label stays free. The returned pointer does not own the window:
  // windows_ keeps it until its widget is destroyed.
  base::Result<Window*> create_window(const WindowSpec& spec) override {
    if (windows_.contains(spec.label)) {
      return base::fail("a window with the label `" + spec.label + "` already exists");
    }
    auto page = resolve_page_address(spec.url, base_);
    if (!page) return std::unexpected(page.error());
    auto context = context_for(spec);
    if (!context) return std::unexpected(context.error());
    WebViewSetup view_setup{
        *context, setup_.startup_scripts ? setup_.startup_scripts(spec) : std::vector<UserScript>{},
        &setup_.ipc_message, setup_.window_message_script, &setup_.mouse_button_script,
        std::move(*page), base_};
    GtkWindow* parent = nullptr;
    if (spec.parent) {
      auto it = windows_.find(*spec.parent);
      // The parent must already be open; in the configured list it therefore has to stand before
      // its child.
      if (it == windows_.end()) return base::fail("parent window `" + *spec.parent + "` not found");
      parent = it->second->gtk_window();
    }
    auto window = GtkShellWindow::create(app_, spec, std::move(view_setup), parent);
    if (!window) return std::unexpected(window.error());
    GtkShellWindow* raw = window->get();
    // The widget carries its own copy of the label because the destroy handler gets only the
    // widget and has to find the map entry from it. g_free releases the copy together with the
    // widget's data.
    g_object_set_data_full(G_OBJECT(raw->gtk_window()), "kelvora-label",
                           g_strdup(spec.label.c_str()), g_free);
    g_signal_connect(raw->gtk_window(), "destroy", G_CALLBACK(on_window_destroyed), this);
    windows_.emplace(spec.label, std::move(*window));
    return raw;
  }

  Window* find_window(std::string_view label) noexcept override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  void quit(int status) override {
    // The status is stored before the loop is told to stop, both on the main thread, so run()
    // reads the new value once the loop has ended.
    main_thread_.invoke([this, status] {
      exit_status_ = status;
      g_application_quit(G_APPLICATION(app_));
    });
  }

 private:
  static void on_startup(GApplication*, gpointer self) {
    static_cast<GtkShellApp*>(self)->startup();
  }

  static void on_activate(GApplication*, gpointer self) {
    static_cast<GtkShellApp*>(self)->activate();
  }

  // Unlists the window at once, so find_window() no longer returns it and its label can be used
  // again, while the object itself lives a little longer.
  static void on_window_destroyed(GtkWidget* widget, gpointer self) {
    auto* app = static_cast<GtkShellApp*>(self);
    const char* label =
        static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "kelvora-label"));
    if (label == nullptr) return;
    auto it = app->windows_.find(std::string_view(label));
    if (it == app->windows_.end()) return;
    // Deleted after the destroy emission, when GTK no longer uses the widgets.
    GtkShellWindow* closing = it->second.release();
    app->windows_.erase(it);
    // The idle callback owns the released pointer: it deletes the window on a later turn of the
    // loop, and G_SOURCE_REMOVE keeps it from running again on the same pointer.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<GtkShellWindow> dead(static_cast<GtkShellWindow*>(data));
          return G_SOURCE_REMOVE;
        },
        closing);
  }

  void startup() {
    if (config_.default_window_icon.pixels.size() ==
        std::size_t{config_.default_window_icon.width} * config_.default_window_icon.height * 4) {
      // The pixbuf does not copy the pixels; it reads them from config_, which must therefore stay
      // alive and unchanged. At four bytes a pixel, a row of a 32 by 32 icon is 128 bytes and the
      // whole 4096, the size the check above demands.
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(
          config_.default_window_icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
          static_cast<int>(config_.default_window_icon.width),
          static_cast<int>(config_.default_window_icon.height),
          static_cast<int>(config_.default_window_icon.width * 4), nullptr, nullptr);
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  }

  // First activation: the readiness work. Later ones come from a second start of
  // the application, which on Linux means "show me the window".
  void activate() {
    if (ready_) {
      if (Window* main = find_window("main")) {
        main->present();
      } else if (!windows_.empty()) {
        // windows_ is sorted by label, so without "main" the first label in that order is shown,
        // not the window opened first.
        windows_.begin()->second->present();
      }
      return;
    }
    // Set before any window is made, so an activation arriving during the setup presents a window
    // at most and does not start the setup again.
    ready_ = true;
    for (const auto& spec : config_.windows) {
      if (!spec.create) continue;
      if (auto window = create_window(spec); !window) {
        fatal("Failed to setup app: " + window.error().message);
      }
    }
    // Runs after the configured windows exist, so the hook can look them up with find_window().
    if (setup_.setup_hook) {
      if (auto done = setup_.setup_hook(*this); !done) {
        fatal("Failed to setup app: error encountered during setup hook: " + done.error().message);
      }
    }
  }

  // Windows share one web context per website data store: the application's own
  // persistent store, a private (ephemeral) one, or one in a folder of the window's
  // choosing; a proxy address makes a store of its own too.
  base::Result<WebKitWebContext*> context_for(const WindowSpec& spec) {
    // An ordinary window gets the empty key, and incognito outranks a data directory. A proxy adds
    // a newline and its parsed address, so windows with different proxies get separate contexts.
    std::string key = spec.incognito ? "private" : spec.data_directory.value_or("");
    if (spec.proxy_url) {
      auto proxy = base::Url::parse(*spec.proxy_url);
      if (!proxy)
        return base::fail("invalid proxy address `" + *spec.proxy_url +
                          "`: " + proxy.error().message);
      key += "\n" + proxy->href();
    }
    if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
    WebKitWebContext* context = make_web_context(spec);
    contexts_.emplace(key, context);
    return context;
  }

  // The application's store lives under the XDG data and cache folders named by its
  // identifier, with cookies kept in SQLite so that a signed-in user stays signed in.
  WebKitWebContext* make_web_context(const WindowSpec& spec) {
    WebKitWebsiteDataManager* manager = nullptr;
    if (spec.incognito) {
      manager = webkit_website_data_manager_new_ephemeral();
    } else {
      // A chosen folder "/data/shop" holds everything, with its cache in "/data/shop/cache" and
      // its cookies in "/data/shop/cookies.sqlite"; the default store splits data and cache
      // between the two user folders.
      const std::string data_dir = spec.data_directory
                                       ? *spec.data_directory
                                       : join_path(g_get_user_data_dir(), config_.identifier);
      const std::string cache_dir = spec.data_directory
                                        ? join_path(spec.data_directory->c_str(), "cache")
                                        : join_path(g_get_user_cache_dir(), config_.identifier);
      g_mkdir_with_parents(data_dir.c_str(), 0700);
      g_mkdir_with_parents(cache_dir.c_str(), 0700);
      manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                "base-cache-directory", cache_dir.c_str(), nullptr);
      webkit_cookie_manager_set_persistent_storage(
          webkit_website_data_manager_get_cookie_manager(manager),
          join_path(data_dir.c_str(), "cookies.sqlite").c_str(),
          WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    if (spec.proxy_url) {
      WebKitNetworkProxySettings* proxy =
          webkit_network_proxy_settings_new(spec.proxy_url->c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(
          manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Scheme handlers belong to a context, so each new one registers them all again, before a view
    // can load a page through it.
    for (const auto& [scheme, handler] : setup_.schemes) {
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
      webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this,
                                             nullptr);
    }
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
    return context;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkShellApp*>(self);
    auto it =
        app->setup_.schemes.find(std::string_view(webkit_uri_scheme_request_get_scheme(request)));
    if (it == app->setup_.schemes.end()) return;
    SchemeRequest plain;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    plain.method = method != nullptr ? method : "GET";
    plain.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            static_cast<std::vector<HttpHeader>*>(out)->push_back({name, value});
          },
          &plain.headers);
    }
    // The request outlives this call: the responder below holds a reference to it.
    plain.read_body = [request]() -> base::Result<std::vector<std::uint8_t>> {
      // The lambda keeps just the raw pointer, so the body has to be read before respond() is
      // called, which gives up the responder's reference.
      return read_request_body(request);
    };
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    for (const auto& [label, window] : app->windows_) {
      // The asking window is found by comparing widgets; a request without a view, or from a view
      // not in windows_, leaves the label as it was.
      if (view != nullptr && static_cast<GtkShellWebView&>(window->web_view()).widget() == view) {
        plain.webview_label = label;
      }
    }
    it->second(std::move(plain), std::make_unique<GtkSchemeResponder>(request, app->main_thread_));
  }

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  }

  // Downloads go to the Downloads folder under their suggested name, never over an
  // existing file.
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    const std::string downloads =
        folder != nullptr ? std::string(folder) : join_path(g_get_home_dir(), "Downloads");
    g_mkdir_with_parents(downloads.c_str(), 0755);
    const std::string path = unique_download_path(
        downloads, suggested != nullptr ? suggested : "",
        [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != 0; });
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // A file may appear between the name check and the write; with overwriting off, WebKit then
    // fails the download and leaves that file alone.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    return TRUE;
  }

  GtkMainThread main_thread_;
  ShellConfig config_;
  ApplicationSetup setup_;
  base::Url base_;
  GtkApplication* app_ = nullptr;
  std::map<std::string, WebKitWebContext*> contexts_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  int exit_status_ = 0;
  bool ready_ = false;
};

}  // namespace

int run_application(ShellConfig config, ApplicationSetup setup) {
  // On Linux the process id equals the thread id only in the main thread.
  if (getpid() != gettid()) fatal("the event loop must be created on the main thread");
  // Parsed before `config` is moved from, since both the address and the failure message are read
  // from it.
  auto base = base::Url::parse(config.build.base_address);
  if (!base) {
    fatal("error while running the application: invalid base address `" +
          config.build.base_address + "`: " + base.error().message);
  }
  GtkShellApp app(std::move(config), std::move(setup), std::move(*base));
  return app.run();
}

}  // namespace kelvora::platform::gtk
