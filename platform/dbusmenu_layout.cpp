/*
 * Turns a MenuNode tree into a flat map of numbered items for dbusmenu, in which an item lists its
 * children by number instead of holding them. build() prepares the root, number 0, and hands the
 * top-level nodes to add(), which numbers a node, stores it and recurses into submenus. Lookups
 * then go through find(), and clickable() builds on it to judge a click.
 */
#include "platform/dbusmenu_layout.h"

#include <limits>

#include "platform/menu_label.h"

namespace kelvora::platform {
namespace {

// The standard items a status-area menu can carry out; the others act on a focused
// window or text field, which a status-area menu has none of.
std::optional<std::string> standard_label(StandardAction action) {
  switch (action) {
    case StandardAction::kQuit:
      return "Quit";
    default:
      return std::nullopt;
  }
}

}  // namespace

DbusMenuLayout DbusMenuLayout::build(const MenuNode* menu, std::int32_t& next_id) {
  DbusMenuLayout layout;
  DbusMenuItem& root = layout.items_.at(0);
  root.properties["children-display"] = std::string("submenu");
  if (menu != nullptr) {
    for (const MenuNode& child : menu->children) layout.add(child, layout.items_.at(0), 1, next_id);
  }
  return layout;
}

// Numbers run in pre-order: a node takes its number before its children do, so with next_id at 5 a
// submenu with two plain entries becomes 5, 6 and 7.
void DbusMenuLayout::add(const MenuNode& node, DbusMenuItem& parent, int depth,
                         std::int32_t& next_id) {
  if (depth > kMaxDepth) return;
  DbusMenuItem item;
  item.depth = depth;
  switch (node.kind) {
    case MenuNode::Kind::kStandard:
      if (node.action == StandardAction::kSeparator) {
        item.properties["type"] = std::string("separator");
        break;
      } else if (auto label = standard_label(node.action)) {
        item.action = node.action;
        item.properties["label"] =
            underscore_mnemonic_label(node.text.empty() ? *label : node.text);
        break;
      }
      // Reached by standard actions without a label here: the node is dropped before it has taken
      // a number.
      return;
    case MenuNode::Kind::kCheck:
      item.properties["toggle-type"] = std::string("checkmark");
      item.properties["toggle-state"] = std::int32_t{node.checked ? 1 : 0};
      break;
    case MenuNode::Kind::kSubmenu:
      item.properties["children-display"] = std::string("submenu");
      break;
    case MenuNode::Kind::kPlain:
    case MenuNode::Kind::kIcon:
      break;
  }
  if (node.kind != MenuNode::Kind::kStandard) {
    item.node_id = node.id;
    item.properties["label"] = underscore_mnemonic_label(node.text);
    if (node.icon && node.icon->width > 0 && node.icon->height > 0) {
      item.properties["icon-data"] = node.icon;
    }
  }
  item.properties["enabled"] = node.enabled;
  item.properties["visible"] = true;
  // A run would need two thousand million items to wrap; start again above the root.
  if (next_id <= 0 || next_id == std::numeric_limits<std::int32_t>::max()) next_id = 1;
  item.id = next_id++;
  const std::int32_t id = item.id;
  parent.children.push_back(id);
  // Map entries do not move when others are inserted, so `placed` and `parent` stay valid while
  // the recursion adds items. A container that moves its elements would leave both dangling.
  DbusMenuItem& placed = items_.emplace(id, std::move(item)).first->second;
  if (node.kind == MenuNode::Kind::kSubmenu) {
    for (const MenuNode& child : node.children) add(child, placed, depth + 1, next_id);
  }
}

const DbusMenuItem* DbusMenuLayout::find(std::int32_t id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : &it->second;
}

std::optional<DbusMenuValue> DbusMenuLayout::default_value(const std::string& name) {
  if (name == "type") return std::string("standard");
  if (name == "label" || name == "toggle-type" || name == "children-display") {
    return std::string();
  }
  if (name == "enabled" || name == "visible") return true;
  if (name == "toggle-state") return std::int32_t{-1};
  return std::nullopt;
}

bool DbusMenuLayout::clickable(std::int32_t id) const {
  const DbusMenuItem* item = find(id);
  if (item == nullptr || id == 0) return false;
  // A flag the item does not name counts as true, matching default_value(). std::get throws on any
  // other type, so "enabled" and "visible" must be stored as bool.
  const auto flag = [&](const char* name) {
    auto it = item->properties.find(name);
    return it == item->properties.end() || std::get<bool>(it->second);
  };
  return flag("enabled") && flag("visible") && !item->properties.contains("type") &&
         !item->properties.contains("children-display");
}

}  // namespace kelvora::platform
