/*
 * Checks how a menu tree is flattened into numbered D-Bus menu items. build() walks the tree depth
 * first, takes numbers from a counter the caller owns, and turns the kind and state of an entry
 * into properties; lookups then go by number. The numbers expected in the first test follow from
 * the order of the sample menu. The other tests cover rebuilding with the same counter, a null
 * menu and very deep nesting.
 */
#include "platform/dbusmenu_layout.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

MenuNode item(MenuNode::Kind kind, std::string id, std::string text) {
  MenuNode node;
  node.kind = kind;
  node.id = std::move(id);
  node.text = std::move(text);
  return node;
}

MenuNode standard(StandardAction action) {
  MenuNode node;
  node.kind = MenuNode::Kind::kStandard;
  node.action = action;
  return node;
}

std::string text(const DbusMenuItem& item, const std::string& name) {
  auto it = item.properties.find(name);
  return it == item.properties.end() ? "<none>" : std::get<std::string>(it->second);
}

MenuNode sample() {
  MenuNode menu;
  MenuNode check = item(MenuNode::Kind::kCheck, "sound", "&Âm thanh");
  check.checked = true;
  MenuNode disabled = item(MenuNode::Kind::kPlain, "later", "Sau");
  disabled.enabled = false;
  MenuNode sub = item(MenuNode::Kind::kSubmenu, "more", "Thêm");
  sub.children.push_back(item(MenuNode::Kind::kPlain, "deep", "Sâu_hơn"));
  MenuNode icon = item(MenuNode::Kind::kIcon, "pic", "Ảnh");
  icon.icon = std::make_shared<OwnedImage>(OwnedImage{{1, 2, 3, 4}, 1, 1});
  // The list copies the nodes, so each must be finished before this line.
  menu.children = {item(MenuNode::Kind::kPlain, "show", "Mở Kelvora"),
                   standard(StandardAction::kSeparator),
                   check,
                   disabled,
                   sub,
                   icon,
                   standard(StandardAction::kCopy),
                   standard(StandardAction::kQuit)};
  return menu;
}

TEST(DbusMenuLayout, EntriesAreNumberedWithTheirProperties) {
  std::int32_t next = 1;
  const MenuNode menu = sample();
  const DbusMenuLayout layout = DbusMenuLayout::build(&menu, next);
  const DbusMenuItem& root = layout.root();
  EXPECT_EQ(text(root, "children-display"), "submenu");
  // The copy item has no place in a status-area menu.
  ASSERT_EQ(root.children, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7, 8}));
  // The submenu is 5 and its child 6, so the root's list jumps to 7. The copy item takes no
  // number, which leaves 8 for quit and 9 as the next free one.
  EXPECT_EQ(next, 9);

  const DbusMenuItem& show = *layout.find(1);
  EXPECT_EQ(show.node_id, "show");
  EXPECT_EQ(text(show, "label"), "Mở Kelvora");
  EXPECT_EQ(std::get<bool>(show.properties.at("enabled")), true);
  EXPECT_EQ(text(*layout.find(2), "type"), "separator");
  const DbusMenuItem& check = *layout.find(3);
  // An ampersand marks the mnemonic and becomes an underscore; a literal underscore is doubled, as
  // in item 6 below.
  EXPECT_EQ(text(check, "label"), "_Âm thanh");
  EXPECT_EQ(text(check, "toggle-type"), "checkmark");
  EXPECT_EQ(std::get<std::int32_t>(check.properties.at("toggle-state")), 1);
  EXPECT_EQ(std::get<bool>(layout.find(4)->properties.at("enabled")), false);
  const DbusMenuItem& sub = *layout.find(5);
  EXPECT_EQ(text(sub, "children-display"), "submenu");
  ASSERT_EQ(sub.children, (std::vector<std::int32_t>{6}));
  EXPECT_EQ(text(*layout.find(6), "label"), "Sâu__hơn");
  EXPECT_EQ(layout.find(6)->depth, 2);
  EXPECT_TRUE(std::holds_alternative<SharedImage>(layout.find(7)->properties.at("icon-data")));
  EXPECT_EQ(text(*layout.find(8), "label"), "Quit");
  EXPECT_EQ(layout.find(8)->action, StandardAction::kQuit);

  for (std::int32_t id : {1, 3, 6, 7, 8}) EXPECT_TRUE(layout.clickable(id)) << id;
  // Refused are the root 0, the separator, the disabled item, the submenu and two numbers that
  // were not given out.
  for (std::int32_t id : {0, 2, 4, 5, 9, -1}) EXPECT_FALSE(layout.clickable(id)) << id;
}

TEST(DbusMenuLayout, ARebuildNeverReusesNumbers) {
  std::int32_t next = 1;
  const MenuNode menu = sample();
  const DbusMenuLayout first = DbusMenuLayout::build(&menu, next);
  const DbusMenuLayout second = DbusMenuLayout::build(&menu, next);
  EXPECT_EQ(second.find(1), nullptr);
  // The first build used 1 to 8, so the second starts at 9.
  EXPECT_EQ(second.root().children.front(), 9);
  EXPECT_EQ(second.find(9)->node_id, "show");
  const DbusMenuLayout none = DbusMenuLayout::build(nullptr, next);
  EXPECT_TRUE(none.root().children.empty());
}

TEST(DbusMenuLayout, VeryDeepMenusAreCut) {
  MenuNode menu;
  MenuNode* at = &menu;
  for (int i = 0; i < 1000; ++i) {
    at->children.push_back(item(MenuNode::Kind::kSubmenu, "s" + std::to_string(i), "x"));
    // Each list gets a single child, so no later push_back moves the node that at points to.
    at = &at->children.back();
  }
  std::int32_t next = 1;
  const DbusMenuLayout layout = DbusMenuLayout::build(&menu, next);
  // One item per level takes the numbers 1 to kMaxDepth, and the item at the limit loses its
  // children.
  EXPECT_EQ(next, DbusMenuLayout::kMaxDepth + 1);
  EXPECT_TRUE(layout.find(DbusMenuLayout::kMaxDepth)->children.empty());
}

}  // namespace
}  // namespace kelvora::platform
