#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/window_geometry.h"

namespace kelvora::platform {

class Window;

// Pixels owned by whoever holds them: straight RGBA rows, 8 bits per channel,
// exactly width × height × 4 bytes.
struct OwnedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using SharedImage = std::shared_ptr<const OwnedImage>;

// The items whose action the system carries out itself.
enum class StandardAction : std::uint8_t {
  kSeparator,
  kCopy,
  kCut,
  kPaste,
  kSelectAll,
  kUndo,
  kRedo,
  kMinimize,
  kMaximize,
  kFullscreen,
  kHide,
  kHideOthers,
  kShowAll,
  kCloseWindow,
  kQuit,
  kServices,
  kAbout,
};

// What the About item shows; empty members are left out.
struct AboutInfo {
  std::string name;
  std::string version;
  std::string short_version;
  std::vector<std::string> authors;
  std::string comments;
  std::string copyright;
  std::string license;
  std::string website;
  std::string website_label;
  std::string credits;
  SharedImage icon;
};

// A keyboard accelerator: a key by its W3C "code" name (KeyC, F11) and the
// `hot_key_mods` bits.
struct MenuAccelerator {
  std::string key;
  std::uint32_t mods = 0;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// One entry of a menu as the window system shows it: a snapshot of the shell's menu
// model, rebuilt whenever the model changes. Texts keep their mnemonic markers ("&x"
// marks x, "&&" is a literal "&"); each platform turns them into its own form.
struct MenuNode {
  enum class Kind : std::uint8_t { kPlain, kCheck, kIcon, kSubmenu, kStandard };

  Kind kind = Kind::kPlain;
  std::string id;  // what an activation reports
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items
  std::optional<MenuAccelerator> accelerator;
  SharedImage icon;                                    // icon items and submenus
  StandardAction action = StandardAction::kSeparator;  // standard items
  std::shared_ptr<const AboutInfo> about;              // the About item
  std::vector<MenuNode> children;                      // a submenu's entries; a menu's top level
};

// Told, on the main thread, the id of the item the user chose in any menu the shell
// showed (standard items excepted: the system carries them out).
using MenuActivated = std::function<void(std::string_view item_id)>;

// Native menus: context menus, a window's menubar and the application's menu.
// Main thread only.
class Menus {
 public:
  virtual ~Menus() = default;
  // Shows `menu`'s entries as a context menu over `window`, at `at` (physical pixels
  // inside the window) or at the pointer. Returns once it is shown.
  virtual base::Result<void> popup(Window& window, const MenuNode& menu,
                                   std::optional<Position> at) = 0;
  // The window's own menubar, always shown; none removes it.
  virtual base::Result<void> set_window_menu(Window& window, const MenuNode* menu) = 0;
  // The application's menu, with the keys of its items working in every window.
  virtual base::Result<void> set_application_menu(const MenuNode& menu) = 0;
  virtual void set_activation_handler(MenuActivated handler) = 0;
};

}  // namespace kelvora::platform
