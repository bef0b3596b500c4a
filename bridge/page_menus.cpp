#include "bridge/page_menus.h"

#include <utility>

namespace kelvora::bridge {

void PageMenus::watch(const std::shared_ptr<MenuObject>& item) {
  if (!item->handler() && item->kind() != ItemKind::kCheck) return;
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
  // Ids needn't be unique: two items may share one, and both are then activated. Watching the same
  // item twice also adds two entries, so a single choice would reach it twice.
  items_.emplace(item->id(), item);
}

void PageMenus::activate(std::string_view id) {
  std::vector<std::shared_ptr<MenuObject>> chosen;
  {
    // The strong references keep the chosen items alive once the lock is gone. Sending happens
    // outside it because a call back into this object would deadlock on the non-recursive mutex.
    std::lock_guard lock(mutex_);
    auto [first, last] = items_.equal_range(id);
    for (auto it = first; it != last; ++it) {
      if (auto item = it->second.lock()) chosen.push_back(std::move(item));
    }
  }
  for (const auto& item : chosen) {
    item->toggle_checked();
    if (item->handler()) item->handler()->send(base::json::Value(item->id()));
  }
}

PageMenus::Shown PageMenus::showing(const MenuObject& object) {
  std::shared_ptr<MenuObject> application;
  std::vector<std::pair<std::string, std::shared_ptr<MenuObject>>> windows;
  std::vector<std::shared_ptr<TrayObject>> trays;
  {
    std::lock_guard lock(mutex_);
    application = application_;
    windows.assign(windows_.begin(), windows_.end());
    for (const auto& [id, tray] : trays_) trays.push_back(tray);
  }
  // The model's lock is taken below, never inside this one.
  Shown shown;
  if (application && application->contains(object)) shown.application = application;
  for (auto& window : windows) {
    if (window.second->contains(object)) shown.windows.push_back(std::move(window));
  }
  for (auto& tray : trays) {
    // An empty change reads the tray's current menu under the tray's own lock.
    auto menu = tray->change([](auto&, auto&) {}).second;
    if (menu && menu->contains(object)) shown.trays.push_back(std::move(tray));
  }
  return shown;
}

std::shared_ptr<MenuObject> PageMenus::application_menu() {
  std::lock_guard lock(mutex_);
  return application_;
}

std::shared_ptr<MenuObject> PageMenus::exchange_application_menu(std::shared_ptr<MenuObject> menu) {
  std::lock_guard lock(mutex_);
  return std::exchange(application_, std::move(menu));
}

std::shared_ptr<MenuObject> PageMenus::exchange_window_menu(const std::string& window,
                                                            std::shared_ptr<MenuObject> menu) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<MenuObject> old;
  if (auto it = windows_.find(window); it != windows_.end()) old = std::move(it->second);
  // Null takes the entry out rather than being stored, so `windows_` holds no null menus and
  // `showing` can call each one unchecked.
  if (menu) {
    windows_[window] = std::move(menu);
  } else {
    windows_.erase(window);
  }
  return old;
}

base::Result<void> PageMenus::add_tray(const std::shared_ptr<TrayObject>& tray) {
  std::lock_guard lock(mutex_);
  if (trays_.contains(tray->id())) {
    return base::fail(tray_error(base::Error("the id `" + tray->id() + "` is taken")));
  }
  if (tray->page_made()) {
    std::size_t made = 0;
    for (const auto& [id, known] : trays_) made += known->page_made() ? 1 : 0;
    // Only page-made icons count, so the shell's own never use up the limit; with 16 standing, the
    // next page-made one is refused.
    if (made >= kMaxPageTrayIcons) {
      return base::fail(
          tray_error(base::Error("pages already show " + std::to_string(made) +
                                 " icons, the limit is " + std::to_string(kMaxPageTrayIcons))));
    }
  }
  trays_.emplace(tray->id(), tray);
  return {};
}

std::shared_ptr<TrayObject> PageMenus::tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

void PageMenus::forget_tray(std::string_view id) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // tray is torn down with the mutex free.
  std::shared_ptr<TrayObject> gone;
  std::lock_guard lock(mutex_);
  if (auto it = trays_.find(id); it != trays_.end()) {
    gone = std::move(it->second);
    trays_.erase(it);
  }
}

base::Result<std::uint32_t> rid_for(ResourceTable& table, const std::shared_ptr<Resource>& object) {
  if (auto rid = table.id_of(object.get())) return *rid;
  return table.add(object);
}

base::Result<base::json::Value> item_triple(ResourceTable& table,
                                            const std::shared_ptr<MenuObject>& object) {
  auto rid = KELVORA_TRY(rid_for(table, object));
  return base::json::Value::array({rid, object->id(), kind_name(object->kind())});
}

std::string menu_error(const base::Error& error) { return "menu error: " + error.message; }
std::string tray_error(const base::Error& error) { return "tray icon error: " + error.message; }

}  // namespace kelvora::bridge
