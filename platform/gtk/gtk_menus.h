#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_window.h"
#include "platform/menus.h"

namespace kelvora::platform::gtk {

// Native menus on GTK 3. Every window gets a menubar with the application menu,
// hidden until a lone Alt or F10 opens it (as Linux browsers do), and its own menubar
// when one is set. Keys go to the web view first: the page, then WebKit's own
// editing keys; the menus' accelerators act only on keys both left alone.
class GtkMenus final : public Menus {
 public:
  // `quit` ends the application (the Quit item and its key).
  explicit GtkMenus(std::function<void()> quit);
  ~GtkMenus() override;
  GtkMenus(const GtkMenus&) = delete;
  GtkMenus& operator=(const GtkMenus&) = delete;

  // Gives a new window the application menu and the key handling; the window's
  // state goes when its widget is destroyed.
  void attach(GtkShellWindow& window);

  base::Result<void> popup(Window& window, const MenuNode& menu,
                           std::optional<Position> at) override;
  base::Result<void> set_window_menu(Window& window, const MenuNode* menu) override;
  base::Result<void> set_application_menu(const MenuNode& menu) override;
  void set_activation_handler(MenuActivated handler) override;

  // What an item does when chosen; kept on the GtkMenuItem.
  struct ItemAction {
    GtkMenus* menus = nullptr;
    GtkWindow* window = nullptr;  // the window the menu belongs to; looked up before use
    MenuNode::Kind kind = MenuNode::Kind::kPlain;
    std::string id;
    StandardAction action = StandardAction::kSeparator;
    std::shared_ptr<const AboutInfo> about;
  };
  // A key that chooses an item of a menubar.
  struct Accelerator {
    guint keyval = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    GtkWidget* item = nullptr;
  };
  // A lone Alt under way: pressed with no other key or click since, its press back
  // from the page unused, released.
  struct AltPress {
    bool pressed = false;
    bool left_alone = false;
    bool released = false;
  };
  // What the menus keep for one window.
  struct WindowMenus {
    GtkMenus* menus = nullptr;
    GtkShellWindow* window = nullptr;
    GtkWindow* gtk_window = nullptr;
    GtkWidget* view = nullptr;
    GtkWidget* app_bar = nullptr;  // hidden until opened
    GtkWidget* own_bar = nullptr;  // the window's own menubar, always shown
    std::vector<Accelerator> app_accelerators;
    std::vector<Accelerator> own_accelerators;
    AltPress alt;
  };

  // Hands keys that come back from a web view while `shell` holds the grab to that
  // web view.
  void guard_keys(GtkWidget* shell);

 private:
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean on_pointer_or_focus(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_window_destroyed(GtkWidget* widget, gpointer data);
  static void on_app_bar_deactivated(GtkMenuShell* shell, gpointer data);
  static void on_item_activated(GtkMenuItem* item, gpointer data);
  static gboolean on_menu_key(GtkWidget* menu, GdkEventKey* event, gpointer data);

  void fill_bar(GtkWidget* bar, const MenuNode& menu, WindowMenus& state,
                std::vector<Accelerator>& accelerators);
  bool key_left_alone(WindowMenus& state, GdkEventKey* event);
  bool open_bar(WindowMenus& state);
  void choose(const ItemAction& action);
  void run_standard(StandardAction action, GtkWindow* window, const AboutInfo* about);
  void show_about(GtkWindow* parent, const AboutInfo* about);
  WindowMenus* find(GtkWindow* window) noexcept;

  std::function<void()> quit_;
  MenuActivated activated_;
  std::optional<MenuNode> app_menu_;
  std::map<GtkWindow*, std::unique_ptr<WindowMenus>> windows_;
  GtkWidget* about_dialog_ = nullptr;
  // Event times: the newest key the windows saw, and that time when a menu last took
  // the grab.
  guint32 last_key_time_ = 0;
  guint32 menu_opened_time_ = 0;
};

}  // namespace kelvora::platform::gtk
