// A context menu of 200 items through Kelvora's native menus: the menu snapshot is
// built and handed to platform::Menus::popup over a shell window. Usage:
//   kelvora_menu_popup [rounds]
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/menus_popup/popup_timing.h"
#include "platform/gtk/gtk_menus.h"
#include "platform/gtk/gtk_window.h"

namespace {

using kelvora::platform::MenuNode;
using kelvora::platform::gtk::GtkMenus;
using kelvora::platform::gtk::GtkShellWindow;

// Times repeated popups of a 200-item menu over a blank shell window. Main runs a GTK application
// whose activation creates the window, the menus and the timing, in that order; the timing then
// calls back for each round and quits the application after the last. This struct lives on main's
// stack and is shared by reference with those callbacks, so it must outlive the main loop.
struct Bench {
  int rounds = 20;
  std::unique_ptr<GtkShellWindow> window;
  std::unique_ptr<GtkMenus> menus;
  std::unique_ptr<menus_popup::PopupTiming> timing;
  GApplication* app = nullptr;
};

// The menu is built anew in every round, after the round's clock has started, so building the
// snapshot counts towards the measured time.
void pop(Bench& bench) {
  MenuNode menu;
  menu.kind = MenuNode::Kind::kSubmenu;
  for (int i = 0; i < 200; ++i) {
    MenuNode item;
    item.id = "lesson-" + std::to_string(i + 1);
    item.text = "B&ài " + std::to_string(i + 1);
    menu.children.push_back(std::move(item));
  }
  if (auto shown = bench.menus->popup(*bench.window, menu, kelvora::platform::Position{10, 10});
      !shown) {
    g_printerr("popup failed: %s\n", shown.error().message.c_str());
    // The next round is scheduled only when a menu gets mapped, so after a failed popup the
    // program would wait forever without this.
    g_application_quit(bench.app);
  }
}

void on_activate(GApplication* app, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  bench.app = app;
  kelvora::platform::WindowSpec spec;
  spec.url = "about:blank";
  kelvora::platform::gtk::WebViewSetup setup{webkit_web_context_get_default(),
                                             {},
                                             nullptr,
                                             "",
                                             nullptr,
                                             *kelvora::base::Url::parse("about:blank"),
                                             *kelvora::base::Url::parse("http://localhost/")};
  auto window = GtkShellWindow::create(GTK_APPLICATION(app), spec, std::move(setup), nullptr);
  if (!window) {
    g_printerr("window: %s\n", window.error().message.c_str());
    return;
  }
  bench.window = std::move(*window);
  bench.menus = std::make_unique<GtkMenus>([app] { g_application_quit(app); });
  bench.menus->attach(*bench.window);
  bench.timing = std::make_unique<menus_popup::PopupTiming>(
      bench.rounds, [&bench] { pop(bench); }, [app] { g_application_quit(app); });
  bench.timing->start();
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  // Text that is not a number gives 0, which finishes before the first popup.
  if (argc > 1) bench.rounds = std::atoi(argv[1]);
  GtkApplication* app = gtk_application_new("app.kelvora.bench.menus", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &bench);
  // Only the program name is passed on; GApplication would otherwise take the round count for a
  // file to open.
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  // The menus hold a callback that uses `app`, so they go before its reference is dropped.
  bench.menus.reset();
  g_object_unref(app);
  return status;
}
