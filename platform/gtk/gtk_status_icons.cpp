/*
 * Keeps the icons by id and turns each change into work on the matching Item. Icons may be added
 * before the bus address is known: they wait in the map until attach connects them, and later ones
 * connect as they are added. An update replaces the item's spec in place and then signals what
 * differs from the old one.
 */
#include "platform/gtk/gtk_status_icons.h"

#include <unistd.h>

#include <utility>

#include "platform/gtk/gtk_status_icons_item.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

GtkStatusIcons::GtkStatusIcons(std::string default_title)
    : default_title_(std::move(default_title)), quit_(std::make_shared<std::function<void()>>()) {
  assert_main_thread();
}

GtkStatusIcons::~GtkStatusIcons() {
  assert_main_thread();
  // Closed explicitly, because a running callback may still hold a reference that would keep the
  // item and its connection alive past the map.
  for (auto& [id, item] : items_) item->close();
}

void GtkStatusIcons::attach(std::string address) {
  assert_main_thread();
  // The first address that is not empty stays; later calls change nothing, so no icon is connected
  // twice.
  if (!address_.empty() || address.empty()) return;
  address_ = std::move(address);
  for (auto& [id, item] : items_) connect(item);
}

// Writes into the function object that the items share, so icons added earlier get the new handler
// too.
void GtkStatusIcons::set_quit_handler(std::function<void()> quit) { *quit_ = std::move(quit); }

base::Result<void> GtkStatusIcons::add(StatusIconSpec spec, StatusIconHandlers handlers) {
  assert_main_thread();
  if (items_.contains(spec.id)) {
    return base::fail("a status-bar icon with the id `" + spec.id + "` already exists");
  }
  auto item = std::make_shared<Item>();
  // The process id and a counter that never goes back keep names apart: in process 4321 the first
  // icon gets org.kde.StatusNotifierItem-4321-1, and its number is not used again after removal.
  item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                   std::to_string(++next_bus_number_);
  item->default_title = default_title_;
  item->quit = quit_;
  item->handlers = std::move(handlers);
  // Copied before the spec is moved away, since the map still needs the id as its key.
  const std::string id = spec.id;
  item->set_spec(std::move(spec));
  items_.emplace(id, item);
  if (!address_.empty()) connect(item);
  return {};
}

base::Result<void> GtkStatusIcons::update(StatusIconSpec spec) {
  assert_main_thread();
  auto it = items_.find(spec.id);
  if (it == items_.end()) return base::fail("no status-bar icon with the id `" + spec.id + "`");
  Item& item = *it->second;
  // Old values are copied because set_spec overwrites them, and the comparisons below need both
  // sides.
  const StatusIconSpec old = item.spec;
  const ArgbPixmap old_pixmap = item.pixmap;
  item.set_spec(std::move(spec));
  // Raised before LayoutUpdated, which carries the new number with 0, the root, as the parent
  // whose layout changed.
  ++item.revision;
  const StatusIconSpec& now = item.spec;
  if (item.pixmap != old_pixmap) item.emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (now.title != old.title) item.emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  if (now.tooltip != old.tooltip) item.emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  if (now.visible != old.visible) {
    item.emit(kItemPath, kItemInterface, "NewStatus",
              g_variant_new("(s)", now.visible ? "Active" : "Passive"));
  }
  // Every rebuild numbers the entries afresh, so hosts read the layout again.
  item.emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", item.revision, 0));
  return {};
}

void GtkStatusIcons::remove(std::string_view id) {
  assert_main_thread();
  auto it = items_.find(id);
  if (it == items_.end()) return;
  // The item leaves the map before it closes, so its id is already free, and this pointer keeps it
  // alive until close returns.
  std::shared_ptr<Item> item = std::move(it->second);
  items_.erase(it);
  item->close();
}

std::vector<std::string> GtkStatusIcons::ids() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const auto& [id, item] : items_) out.push_back(id);
  return out;
}

}  // namespace kelvora::platform::gtk
