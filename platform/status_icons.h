#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/menus.h"
#include "platform/window_geometry.h"

namespace kelvora::platform {

// One status-bar icon as the shell wants it shown.
struct StatusIconSpec {
  std::string id;
  SharedImage image;            // none: an empty icon
  bool template_image = false;  // monochrome, following the panel's appearance
  std::optional<MenuNode> menu;
  bool menu_on_left_click = false;
  std::string title;  // empty: none
  std::string tooltip;
  bool visible = true;
  // Made by a page: the desktop is shown the application's name before the page's
  // title, and as the heading of its tooltip, so the icon cannot pass as another's.
  bool page_made = false;
};

// What the desktop is told an icon is called: `product` alone, the icon's own title,
// or for a page's icon the product followed by the page's title.
std::string shown_status_icon_title(const StatusIconSpec& spec, std::string_view product);

enum class PointerButton : std::uint8_t { kLeft, kRight, kMiddle };
enum class PointerButtonState : std::uint8_t { kUp, kDown };

// Pointer activity on a status-bar icon, in physical pixels.
struct StatusIconEvent {
  enum class Kind : std::uint8_t { kClick, kDoubleClick, kEnter, kMove, kLeave };

  Kind kind = Kind::kClick;
  std::string icon_id;
  PointerPosition pointer;
  Rect icon_rect;
  PointerButton button = PointerButton::kLeft;           // clicks
  PointerButtonState state = PointerButtonState::kDown;  // single clicks
};

// Handlers of one icon, called on the main thread.
struct StatusIconHandlers {
  std::function<void(const StatusIconEvent& event)> on_event;
  MenuActivated on_menu;
};

// Icons in the desktop's status area. Main thread only. With no status area on the
// desktop nothing fails: icons wait, and appear when one does.
class StatusIcons {
 public:
  virtual ~StatusIcons() = default;
  // The error is the system's reason alone.
  virtual base::Result<void> add(StatusIconSpec spec, StatusIconHandlers handlers) = 0;
  // Replaces what the icon with `spec.id` shows; an unknown id is an error.
  virtual base::Result<void> update(StatusIconSpec spec) = 0;
  // Takes the icon off the status area; nothing for an unknown id.
  virtual void remove(std::string_view id) = 0;
  // The ids of the icons that exist, the shell's and the pages'.
  virtual std::vector<std::string> ids() const = 0;
};

// Icons made without an id are named "<pid>-<n>", n counting every icon built in
// this run from 1; the declared icon takes 1 before it is named "main".
std::uint64_t next_status_icon_number() noexcept;
std::string generated_status_icon_id();

}  // namespace kelvora::platform
