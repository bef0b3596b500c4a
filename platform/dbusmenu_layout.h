#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/menus.h"

namespace kelvora::platform {

// One property value of a dbusmenu item: text, flag, number, or an image that the
// D-Bus side encodes as PNG bytes ("icon-data").
using DbusMenuValue = std::variant<std::string, bool, std::int32_t, SharedImage>;

// One entry of a menu as com.canonical.dbusmenu describes it. Id 0 is the root.
struct DbusMenuItem {
  std::int32_t id = 0;
  std::string node_id;  // the MenuNode id a click reports; empty: nothing to report
  std::optional<StandardAction> action;  // standard items the shell carries out itself
  std::map<std::string, DbusMenuValue> properties;
  std::vector<std::int32_t> children;
  int depth = 0;  // the root is 0
};

// A menu snapshot numbered for dbusmenu. Numbers are never reused within a run of
// the caller's counter, so a click on an item of an older layout finds nothing
// instead of a different item.
class DbusMenuLayout {
 public:
  // Deeper submenus are left out: nobody opens them and they only cost memory.
  static constexpr int kMaxDepth = 32;

  DbusMenuLayout() { items_.emplace(0, DbusMenuItem{}); }

  // The entries of `menu`'s top level under the root; `next_id` is the counter the
  // new numbers come from (kept by the caller across rebuilds, starting at 1).
  static DbusMenuLayout build(const MenuNode* menu, std::int32_t& next_id);

  const DbusMenuItem* find(std::int32_t id) const;
  const DbusMenuItem& root() const { return items_.at(0); }
  // The value a property has when an item does not name it (the dbusmenu defaults).
  static std::optional<DbusMenuValue> default_value(const std::string& name);
  // Whether a click on the item is something to carry out: enabled, visible, and
  // neither a separator nor a submenu.
  bool clickable(std::int32_t id) const;

 private:
  void add(const MenuNode& node, DbusMenuItem& parent, int depth, std::int32_t& next_id);

  std::map<std::int32_t, DbusMenuItem> items_;
};

}  // namespace kelvora::platform
