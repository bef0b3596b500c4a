#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/menu_model.h"
#include "bridge/service_context.h"
#include "platform/status_icons.h"

namespace kelvora::bridge {

// At most this many status-bar icons made by pages stand at once.
inline constexpr std::size_t kMaxPageTrayIcons = 16;

// A status-bar icon in the application's table: one a page made, or the shell's own
// found by its id (which pages may remove but not change: the shell alone knows what
// it shows).
class TrayObject final : public Resource {
 public:
  TrayObject(platform::StatusIconSpec spec, std::shared_ptr<MenuObject> menu, bool page_made)
      : id_(spec.id), page_made_(page_made), spec_(std::move(spec)), menu_(std::move(menu)) {}

  const std::string& id() const noexcept { return id_; }
  bool page_made() const noexcept { return page_made_; }
  // Applies `change` to what the icon shows and returns the result, its menu as it
  // is now.
  template <class Change>
  std::pair<platform::StatusIconSpec, std::shared_ptr<MenuObject>> change(Change&& change) {
    std::lock_guard lock(mutex_);
    std::forward<Change>(change)(spec_, menu_);
    return {spec_, menu_};
  }

 private:
  const std::string id_;
  const bool page_made_;
  std::mutex mutex_;
  platform::StatusIconSpec spec_;
  std::shared_ptr<MenuObject> menu_;
};

// What the menu and tray services share: which page item an activation is for, and
// which menus the window system shows, so that a change reaches the screen.
class PageMenus {
 public:
  // Remembers an item for activations: a check item flips, a handler hears its id.
  void watch(const std::shared_ptr<MenuObject>& item);
  // The user chose the item with `id` in a menu the shell showed; main thread.
  void activate(std::string_view id);

  // The installed menus that show `object`, so that they are rebuilt after it changed.
  struct Shown {
    std::optional<std::shared_ptr<MenuObject>> application;
    std::vector<std::pair<std::string, std::shared_ptr<MenuObject>>> windows;
    std::vector<std::shared_ptr<TrayObject>> trays;
  };
  Shown showing(const MenuObject& object);

  // The application menu; null until a page replaced the standard one.
  std::shared_ptr<MenuObject> application_menu();
  std::shared_ptr<MenuObject> exchange_application_menu(std::shared_ptr<MenuObject> menu);
  std::shared_ptr<MenuObject> exchange_window_menu(const std::string& window,
                                                   std::shared_ptr<MenuObject> menu);

  // Status-bar icons known to pages: a page-made one counts against
  // `kMaxPageTrayIcons`; an id already known is refused.
  base::Result<void> add_tray(const std::shared_ptr<TrayObject>& tray);
  std::shared_ptr<TrayObject> tray(std::string_view id);
  void forget_tray(std::string_view id);

 private:
  std::mutex mutex_;
  std::multimap<std::string, std::weak_ptr<MenuObject>, std::less<>> items_;
  std::shared_ptr<MenuObject> application_;
  std::map<std::string, std::shared_ptr<MenuObject>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<TrayObject>, std::less<>> trays_;
};

// The id `object` has in `table`, given one when it has none: entries of a menu are
// reachable by pages whether or not they were made under an id.
base::Result<std::uint32_t> rid_for(ResourceTable& table, const std::shared_ptr<Resource>& object);

// The item triple [rid, id, kind] of a menu object in `table`.
base::Result<base::json::Value> item_triple(ResourceTable& table,
                                            const std::shared_ptr<MenuObject>& object);

// The window system's refusals, as pages get them.
std::string menu_error(const base::Error& error);
std::string tray_error(const base::Error& error);

}  // namespace kelvora::bridge
