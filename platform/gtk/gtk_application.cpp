#include "platform/gtk/gtk_application.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_hot_keys.h"
#include "platform/gtk/gtk_main_thread.h"
#include "platform/gtk/gtk_web_contexts.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/opened_urls.h"

namespace kelvora::platform::gtk {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(stderr);
  std::abort();
}

// The application's life on GTK: one instance per user session, the event loop, its
// readiness and its end, and the observers told about them.
class GtkShellApp final : public Application {
 public:
  GtkShellApp(ApplicationSettings settings, ApplicationSetup setup, base::Url base)
      : settings_(std::move(settings)),
        setup_(std::move(setup)),
        contexts_(settings_.identifier, setup_.schemes, main_thread_),
        windows_(setup_, contexts_, std::move(base)),
        hot_keys_(make_x11_hot_keys()) {}

  ~GtkShellApp() override = default;
  GtkShellApp(const GtkShellApp&) = delete;
  GtkShellApp& operator=(const GtkShellApp&) = delete;

  int run() {
    g_set_prgname(settings_.identifier.c_str());
    g_set_application_name(settings_.product_name.c_str());
    app_.app = gtk_application_new(settings_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_.app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_.app, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app_.app, "open", G_CALLBACK(on_open), this);
    // The arguments are addresses only: after "--" GLib reads no option from them
    // (no --help, no --gapplication-service). A second start hands them to the
    // running instance and ends; D-Bus strings must be UTF-8, so the bounds apply
    // before the hand-over as well as when it arrives.
    std::vector<std::string> urls = bound_opened_urls(settings_.open_urls);
    std::vector<char*> argv{const_cast<char*>(settings_.identifier.c_str())};
    if (!urls.empty()) {
      argv.push_back(const_cast<char*>("--"));
      for (std::string& url : urls) argv.push_back(url.data());
    }
    argv.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(app_.app), static_cast<int>(argv.size() - 1), argv.data());
    // From here on nothing handed to the main thread runs: threads that wait for it
    // are released, so work still running elsewhere can finish.
    main_thread_.close();
    if (ready_) {
      for (LifecycleObserver* observer : setup_.observers) observer->on_loop_end();
    }
    // Gives the keys back while the display connection is still sound.
    hot_keys_.reset();
    return status != 0 ? status : exit_status_;
  }

  MainThread& main_thread() noexcept override { return main_thread_; }

  base::Result<Window*> create_window(const WindowSpec& spec) override {
    return windows_.create(app_.app, spec);
  }

  Window* find_window(std::string_view label) noexcept override { return windows_.find(label); }

  std::vector<std::string> window_labels() const override { return windows_.labels(); }

  void quit(int status) override {
    main_thread_.invoke([this, status] {
      exit_status_ = status;
      g_application_quit(G_APPLICATION(app_.app));
    });
  }

  std::vector<Monitor> monitors() const override { return display_monitors(); }
  std::optional<Monitor> primary_monitor() const override { return display_primary_monitor(); }
  base::Result<std::optional<Monitor>> current_monitor(const Window& window) const override {
    return monitor_of(static_cast<const GtkShellWindow&>(window));
  }
  base::Result<PointerPosition> cursor_position() const override { return pointer_position(); }
  HotKeys* hot_keys() noexcept override { return hot_keys_.get(); }
  Theme theme() const override {
    gboolean prefer_dark = FALSE;
    g_autofree char* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    const std::string_view theme = name != nullptr ? name : "";
    const bool dark = prefer_dark != FALSE || theme.ends_with("-dark") || theme.ends_with(":dark");
    return dark ? Theme::Dark : Theme::Light;
  }

 private:
  static void on_startup(GApplication*, gpointer self) {
    static_cast<GtkShellApp*>(self)->set_default_icon();
  }

  static void on_activate(GApplication*, gpointer self) {
    static_cast<GtkShellApp*>(self)->activate();
  }

  static void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
      g_autofree char* uri = g_file_get_uri(files[i]);
      if (uri != nullptr) uris.emplace_back(uri);
    }
    static_cast<GtkShellApp*>(self)->open(bound_opened_urls(uris));
  }

  void set_default_icon() {
    const RgbaImage& icon = settings_.window_icon;
    if (icon.pixels.size() != std::size_t{icon.width} * icon.height * 4) return;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  // First activation: the readiness work. Later ones come from a second start of
  // the application, which on Linux means "show me the window".
  void activate() {
    if (ready_) {
      second_start();
      return;
    }
    become_ready();
  }

  // Addresses handed over by a first start's arguments, a second start or any
  // client of the session bus; the observers decide what is theirs.
  void open(const std::vector<std::string>& urls) {
    if (ready_) {
      second_start();
    } else {
      become_ready();
    }
    if (urls.empty()) return;
    for (LifecycleObserver* observer : setup_.observers) observer->on_open_urls(urls);
  }

  void second_start() {
    if (Window* main = find_window("main")) {
      main->present();
    } else if (Window* first = windows_.first()) {
      first->present();
    }
    for (LifecycleObserver* observer : setup_.observers) observer->on_second_start();
  }

  void become_ready() {
    ready_ = true;
    for (const auto& spec : settings_.windows) {
      if (!spec.create) continue;
      if (auto window = create_window(spec); !window) {
        fatal("Failed to setup app: " + window.error().message);
      }
    }
    for (LifecycleObserver* observer : setup_.observers) {
      if (auto done = observer->on_ready(*this); !done) {
        fatal("Failed to setup app: error encountered during setup hook: " + done.error().message);
      }
    }
  }

  // Released after the windows and their web contexts, which are declared later.
  struct AppObject {
    GtkApplication* app = nullptr;
    AppObject() = default;
    AppObject(const AppObject&) = delete;
    AppObject& operator=(const AppObject&) = delete;
    ~AppObject() {
      if (app != nullptr) g_object_unref(app);
    }
  };

  GtkMainThread main_thread_;
  ApplicationSettings settings_;
  ApplicationSetup setup_;
  AppObject app_;
  GtkWebContexts contexts_;
  GtkWindows windows_;
  std::unique_ptr<HotKeys> hot_keys_;
  int exit_status_ = 0;
  bool ready_ = false;
};

}  // namespace

int run_application(ApplicationSettings settings, ApplicationSetup setup) {
  if (getpid() != gettid()) fatal("the event loop must be created on the main thread");
  auto base = base::Url::parse(settings.base_address);
  if (!base) {
    fatal("error while running the application: invalid base address `" + settings.base_address +
          "`: " + base.error().message);
  }
  GtkShellApp app(std::move(settings), std::move(setup), std::move(*base));
  return app.run();
}

}  // namespace kelvora::platform::gtk
