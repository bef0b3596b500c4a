#include "platform/gtk/gtk_application.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/application_menu.h"
#include "platform/gtk/gtk_activation.h"
#include "platform/gtk/gtk_display.h"
#include "platform/gtk/gtk_hot_keys.h"
#include "platform/gtk/gtk_main_thread.h"
#include "platform/gtk/gtk_menus.h"
#include "platform/gtk/gtk_notifications.h"
#include "platform/gtk/gtk_portal_hot_keys.h"
#include "platform/gtk/gtk_status_icons.h"
#include "platform/gtk/gtk_theme_source.h"
#include "platform/gtk/gtk_web_contexts.h"
#include "platform/gtk/gtk_windows.h"
#include "platform/main_thread.h"
#include "platform/opened_urls.h"

// GtkApplication with the activation token carried from a second start to the
// running instance, where Wayland needs it to raise the window.
struct KelvoraApplication {
  GtkApplication parent;
};
struct KelvoraApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(KelvoraApplication, kelvora_application, GTK_TYPE_APPLICATION)

namespace {

// The launching side: the token the desktop gave this start (GLib of 2.76 and later
// sends it too; this one does not).
void kelvora_application_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(kelvora_application_parent_class)->add_platform_data(app, builder);
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
  }
}

// The running side, before the activation or opening it comes with.
void kelvora_application_before_emit(GApplication* app, GVariant* platform_data) {
  const char* token = nullptr;
  if (g_variant_lookup(platform_data, "activation-token", "&s", &token) ||
      g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token)) {
    kelvora::platform::gtk::keep_activation_token(token);
  }
  G_APPLICATION_CLASS(kelvora_application_parent_class)->before_emit(app, platform_data);
}

}  // namespace

static void kelvora_application_class_init(KelvoraApplicationClass* klass) {
  GApplicationClass* app_class = G_APPLICATION_CLASS(klass);
  app_class->add_platform_data = kelvora_application_add_platform_data;
  app_class->before_emit = kelvora_application_before_emit;
}

static void kelvora_application_init(KelvoraApplication*) {}

namespace kelvora::platform::gtk {
namespace {

// Hand-overs waiting for their turn: more than anyone opens by hand while the shell
// catches up come from a flood, and a newer one then takes the place of the oldest.
constexpr std::size_t kMaxWaitingHandOvers = 64;
// How long one turn of the main loop spends on hand-overs.
constexpr gint64 kHandOverTurnMicroseconds = 4000;
// After this many bytes of addresses the freed memory goes back to the system: the
// allocator keeps it otherwise, and a few large hand-overs leave hundreds of MiB.
constexpr std::size_t kLargeDeliveryBytes = std::size_t{256} * 1024;

[[noreturn]] void fatal(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(stderr);
  std::abort();
}

// GTK names the application's accessible root after the program name, which is the
// identifier (the window class and the desktop entry's name rely on it); screen readers
// and accessible task lists should say the display name instead.
void name_the_accessible_application() {
  // The class stays referenced for the run, so the override stays in place.
  auto* root_class = static_cast<AtkObjectClass*>(g_type_class_ref(GTK_TYPE_TOPLEVEL_ACCESSIBLE));
  root_class->get_name = [](AtkObject*) -> const gchar* { return g_get_application_name(); };
}

// The application's life on GTK: one instance per user session, the event loop, its
// readiness and its end, and the observers told about them.
class GtkShellApp final : public Application {
 public:
  GtkShellApp(ApplicationSettings settings, ApplicationSetup setup, base::Url base)
      : settings_(std::move(settings)),
        setup_(std::move(setup)),
        notifications_(settings_.product_name, settings_.identifier),
        contexts_(settings_.identifier, setup_.schemes, main_thread_),
        windows_(setup_, contexts_, std::move(base)),
        hot_keys_(make_hot_keys()),
        status_icons_(settings_.product_name) {
    status_icons_.set_quit_handler([this] { quit(0); });
  }

  ~GtkShellApp() override = default;
  GtkShellApp(const GtkShellApp&) = delete;
  GtkShellApp& operator=(const GtkShellApp&) = delete;

  int run() {
    g_set_prgname(settings_.identifier.c_str());
    g_set_application_name(settings_.product_name.c_str());
    name_the_accessible_application();
    app_.app = GTK_APPLICATION(g_object_new(kelvora_application_get_type(), "application-id",
                                            settings_.identifier.c_str(), "flags",
                                            G_APPLICATION_HANDLES_OPEN, nullptr));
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
    if (hand_over_source_ != 0) g_source_remove(hand_over_source_);
    hand_over_source_ = 0;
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
    assert_main_thread();
    auto window = windows_.create(app_.app, spec);
    if (window) menus_.attach(static_cast<GtkShellWindow&>(**window));
    return window;
  }

  Window* find_window(std::string_view label) noexcept override {
    assert_main_thread();
    return windows_.find(label);
  }

  std::vector<std::string> window_labels() const override {
    assert_main_thread();
    return windows_.labels();
  }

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
  Notifications* notifications() noexcept override { return &notifications_; }
  HotKeys* hot_keys() noexcept override { return hot_keys_.get(); }
  StatusIcons* status_icons() noexcept override { return &status_icons_; }
  Menus* menus() noexcept override { return &menus_; }

  Theme theme() const override { return theme_.current(); }

 private:
  // Only the first instance starts up; it is registered on the session bus by now,
  // when there is one.
  static void on_startup(GApplication* app, gpointer self) {
    auto* shell = static_cast<GtkShellApp*>(self);
    shell->set_default_icon();
    // Before the theme's settings read, the first portal call.
    register_with_portal_host(g_application_get_dbus_connection(app), shell->settings_.identifier);
    shell->notifications_.attach(g_application_get_dbus_connection(app));
    shell->theme_.start();
    shell->start_status_icons(app);
    // Before any window: each one gets the application menu as it is created.
    (void)shell->menus_.set_application_menu(
        application_menu(kCurrentOs, shell->settings_.product_name, shell->settings_.version));
  }

  static void on_activate(GApplication*, gpointer self) {
    static_cast<GtkShellApp*>(self)->open({});
  }

  static void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
    std::vector<std::string> uris;
    for (gint i = 0; i < count; ++i) {
      g_autofree char* uri = g_file_get_uri(files[i]);
      if (uri != nullptr) uris.emplace_back(uri);
    }
    auto* shell = static_cast<GtkShellApp*>(self);
    std::vector<std::string> urls = bound_opened_urls(uris);
    if (shell->ready_) {
      shell->queue_hand_over(std::move(urls));
    } else {
      shell->open(urls);
    }
  }

  // GApplication gives every hand-over a main-loop turn of its own, all in one go, so
  // a burst of them would hold the loop until the last is delivered. They wait here
  // instead and are delivered in order, for a bounded time per turn.
  void queue_hand_over(std::vector<std::string> urls) {
    if (hand_overs_.size() >= kMaxWaitingHandOvers) hand_overs_.pop_front();
    hand_overs_.push_back(std::move(urls));
    if (hand_over_source_ != 0) return;
    hand_over_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, deliver_hand_overs, this, nullptr);
  }

  static gboolean deliver_hand_overs(gpointer self) {
    auto* shell = static_cast<GtkShellApp*>(self);
    const gint64 until = g_get_monotonic_time() + kHandOverTurnMicroseconds;
    do {
      std::vector<std::string> urls = std::move(shell->hand_overs_.front());
      shell->hand_overs_.pop_front();
      for (const std::string& url : urls) shell->delivered_bytes_ += url.size();
      shell->open(urls);
    } while (!shell->hand_overs_.empty() && g_get_monotonic_time() < until);
    if (!shell->hand_overs_.empty()) return G_SOURCE_CONTINUE;
    shell->hand_over_source_ = 0;
    if (shell->delivered_bytes_ >= kLargeDeliveryBytes) {
      shell->delivered_bytes_ = 0;
      malloc_trim(0);
    }
    return G_SOURCE_REMOVE;
  }

  // Icons get connections of their own to the bus the application is on; with none,
  // they exist but nobody shows them.
  void start_status_icons(GApplication* app) {
    if (g_application_get_dbus_connection(app) != nullptr) {
      g_autofree char* address =
          g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (address != nullptr) status_icons_.attach(address);
    }
    if (!settings_.status_icon) return;
    const DeclaredStatusIcon& declared = *settings_.status_icon;
    // The declared icon takes the first number, as an icon without an id would.
    (void)next_status_icon_number();
    StatusIconSpec spec;
    spec.id = declared.id;
    if (declared.image.pixels.size() ==
        std::size_t{declared.image.width} * declared.image.height * 4) {
      spec.image = std::make_shared<OwnedImage>(
          OwnedImage{{declared.image.pixels.begin(), declared.image.pixels.end()},
                     declared.image.width,
                     declared.image.height});
    }
    spec.template_image = declared.template_image;
    spec.menu_on_left_click = declared.menu_on_left_click;
    spec.title = declared.title;
    spec.tooltip = declared.tooltip;
    if (auto added = status_icons_.add(std::move(spec), {}); !added) {
      fail_build(added.error().message);
    }
  }

  // The theme is the desktop's, one for every window.
  void theme_changed(Theme theme) {
    for (const std::string& label : windows_.labels()) {
      for (WindowObserver* observer : setup_.window_observers) {
        observer->on_theme_changed(label, theme);
      }
    }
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

  // An activation with addresses (none for a plain start). The first does the
  // readiness work; later ones come from a second start of the application, which on
  // Linux means "show me the window". The addresses come from a first start's
  // arguments, a second start or any client of the session bus; the observers decide
  // what is theirs.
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
  GtkNotifications notifications_;
  AppObject app_;
  GtkWebContexts contexts_;
  // Before the windows, which it follows by their destroy signal.
  GtkMenus menus_{[this] { quit(0); }};
  GtkWindows windows_;
  GtkThemeSource theme_{[this](Theme theme) { theme_changed(theme); }};
  std::unique_ptr<HotKeys> hot_keys_;
  GtkStatusIcons status_icons_;
  int exit_status_ = 0;
  bool ready_ = false;
  std::deque<std::vector<std::string>> hand_overs_;
  guint hand_over_source_ = 0;
  std::size_t delivered_bytes_ = 0;  // since memory was last given back
};

}  // namespace

void fail_build(std::string_view reason) {
  fatal("error while running the application: " + std::string(reason));
}

int run_application(ApplicationSettings settings, ApplicationSetup setup) {
  if (getpid() != gettid()) fatal("the event loop must be created on the main thread");
  auto base = base::Url::parse(settings.base_address);
  if (!base) {
    fail_build("invalid base address `" + settings.base_address + "`: " + base.error().message);
  }
  GtkShellApp app(std::move(settings), std::move(setup), std::move(*base));
  return app.run();
}

}  // namespace kelvora::platform::gtk
