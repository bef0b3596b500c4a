/*
 * Exercises the menu model that pages build and the standard application menu that the platform
 * supplies. The tests make `MenuObject`s, link them with `insert`, and read them back with
 * `snapshot`, which turns the live, shared objects into a plain `MenuNode` tree. Limits are probed
 * at both points, because an insertion sees only what lies below the receiving menu, while a
 * snapshot counts from the menu it is taken of. The application menu goes the other way: it starts
 * as a `MenuNode` tree, is compared row by row, and is then turned into a model.
 */
#include "bridge/menu_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/application_menu.h"
#include "platform/hot_keys.h"
#include "platform/menu_label.h"

namespace kelvora::bridge {
namespace {

using platform::MenuNode;
using platform::StandardAction;
namespace mods = platform::hot_key_mods;

// Members of `Init` that are not set here keep their defaults, so state such as checked or
// disabled has to be set on the object afterwards.
std::shared_ptr<MenuObject> make(ItemKind kind, std::string id, std::string text = "") {
  MenuObject::Init init;
  init.kind = kind;
  init.id = std::move(id);
  init.text = std::move(text);
  return MenuObject::create(std::move(init));
}

// Reduces entries to their ids, so that an order can be compared as one list of strings.
std::vector<std::string> ids(const std::vector<std::shared_ptr<MenuObject>>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->id());
  return out;
}

TEST(MenuModel, InsertsInOrderAndSnapshotsTheTree) {
  auto menu = make(ItemKind::kMenu, "root");
  auto file = make(ItemKind::kSubmenu, "file", "&File");
  auto open = make(ItemKind::kMenuItem, "open", "Mở");
  auto wrap = make(ItemKind::kCheck, "wrap", "Wrap");
  // `SIZE_MAX` is past the end of whatever the menu holds, which means append; the two items keep
  // the order of the list.
  ASSERT_TRUE(file->insert(SIZE_MAX, {open, wrap}).has_value());
  // Positions refer to the entries present at that moment: `file` goes to 0, `first` at 0 pushes
  // it to 1, and `middle` at 1 pushes it to 2.
  ASSERT_TRUE(menu->insert(0, {file}).has_value());
  auto first = make(ItemKind::kMenuItem, "first");
  ASSERT_TRUE(menu->insert(0, {first}).has_value());
  auto middle = make(ItemKind::kMenuItem, "middle");
  ASSERT_TRUE(menu->insert(1, {middle}).has_value());
  EXPECT_EQ(ids(menu->items()), (std::vector<std::string>{"first", "middle", "file"}));

  // These changes come after the insertions, so the snapshot has to read the objects' present
  // state and not what they held when they were put in.
  wrap->set_checked(true);
  open->set_enabled(false);
  open->set_accelerator(MenuKey{"Ctrl+O", {"KeyO", mods::kControl}});
  auto node = menu->snapshot();
  ASSERT_TRUE(node.has_value()) << node.error().message;
  ASSERT_EQ(node->children.size(), 3U);
  const MenuNode& sub = node->children[2];
  EXPECT_EQ(sub.kind, MenuNode::Kind::kSubmenu);
  EXPECT_EQ(sub.text, "&File");
  ASSERT_EQ(sub.children.size(), 2U);
  EXPECT_EQ(sub.children[0].id, "open");
  EXPECT_FALSE(sub.children[0].enabled);
  EXPECT_EQ(sub.children[0].accelerator, (platform::MenuAccelerator{"KeyO", mods::kControl}));
  EXPECT_EQ(sub.children[1].kind, MenuNode::Kind::kCheck);
  EXPECT_TRUE(sub.children[1].checked);

  // The search goes down into submenus: `wrap` is an entry of `file`, not of `menu` itself.
  EXPECT_EQ(menu->find("wrap"), wrap);
  EXPECT_EQ(menu->find("nothing"), nullptr);
  // An index past the end gives a null pointer, while removing an object that is not there gives
  // an error. Once index 0 and `middle` are gone, `file` is left.
  EXPECT_EQ(menu->remove_at(0), first);
  EXPECT_EQ(menu->remove_at(7), nullptr);
  ASSERT_TRUE(menu->remove(*middle).has_value());
  EXPECT_FALSE(menu->remove(*middle).has_value());
  EXPECT_EQ(ids(menu->items()), (std::vector<std::string>{"file"}));
}

// Both menus hold the same object through a shared pointer, so one `set_text` made after the
// insertions must show in both snapshots.
TEST(MenuModel, AnItemSitsInSeveralMenusAndChangesShowInEach) {
  auto a = make(ItemKind::kMenu, "a");
  auto b = make(ItemKind::kMenu, "b");
  auto shared = make(ItemKind::kMenuItem, "shared", "old");
  ASSERT_TRUE(a->insert(0, {shared}).has_value());
  ASSERT_TRUE(b->insert(0, {shared}).has_value());
  shared->set_text("new");
  EXPECT_EQ(a->snapshot()->children[0].text, "new");
  EXPECT_EQ(b->snapshot()->children[0].text, "new");
}

// The chain is `menu`, `sub`, `inner`. Putting an outer menu into an inner one would close a ring,
// and a walk down the tree would never end, so the refusal has to come at insertion.
TEST(MenuModel, RefusesCyclesInsteadOfRecursing) {
  auto menu = make(ItemKind::kMenu, "menu");
  auto sub = make(ItemKind::kSubmenu, "sub");
  auto inner = make(ItemKind::kSubmenu, "inner");
  ASSERT_TRUE(menu->insert(0, {sub}).has_value());
  ASSERT_TRUE(sub->insert(0, {inner}).has_value());
  // Into itself, and into something it contains.
  EXPECT_FALSE(sub->insert(0, {sub}).has_value());
  auto looped = inner->insert(0, {menu});
  ASSERT_FALSE(looped.has_value());
  // The message names the menu that was to receive the entry, not the one being put in.
  EXPECT_EQ(looped.error().message, "the menu `inner` cannot hold itself");
  // A refused insertion leaves the receiver as it was; a half-made link here would send the
  // snapshot on the next line round the ring.
  EXPECT_TRUE(inner->items().empty());
  EXPECT_TRUE(menu->snapshot().has_value());
  // Items have no entries at all.
  EXPECT_FALSE(make(ItemKind::kMenuItem, "x")->insert(0, {sub}).has_value());
}

TEST(MenuModel, BoundsEntriesDepthTextAndSnapshotSize) {
  auto menu = make(ItemKind::kMenu, "menu");
  std::vector<std::shared_ptr<MenuObject>> many;
  for (std::size_t i = 0; i < kMaxMenuEntries; ++i) many.push_back(make(ItemKind::kMenuItem, ""));
  ASSERT_TRUE(menu->insert(0, many).has_value());
  // The bound applies to the resulting count: 1000 present plus 1 new is 1001.
  auto full = menu->insert(0, {make(ItemKind::kMenuItem, "")});
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "the menu would hold 1001 entries, the limit is 1000");

  // A chain of 16 levels is fine, a 17th is refused whichever end it grows from.
  auto top = make(ItemKind::kSubmenu, "level1");
  // `bottom` moves down as the chain grows, while `top` stays at its first link. After the loop
  // `bottom` is level 16.
  auto bottom = top;
  for (int level = 2; level <= 16; ++level) {
    auto next = make(ItemKind::kSubmenu, "level" + std::to_string(level));
    ASSERT_TRUE(bottom->insert(0, {next}).has_value()) << level;
    bottom = next;
  }
  // Counted from `bottom` this makes two levels, far below the limit, although the chain as a
  // whole now has 17.
  auto deeper = bottom->insert(0, {make(ItemKind::kSubmenu, "level17")});
  // Inserting below only sees the subtree; the snapshot of the top sees all levels.
  ASSERT_TRUE(deeper.has_value());
  auto snapshot = top->snapshot();
  ASSERT_FALSE(snapshot.has_value());
  EXPECT_EQ(snapshot.error().message, "the menu is nested 17 levels deep, the limit is 16");
  // The new holder is a level of its own: 1 + 17 = 18.
  auto above = make(ItemKind::kMenu, "above")->insert(0, {top});
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error().message, "the menu would be nested 18 levels deep, the limit is 16");

  // An item is a level too, as the snapshot counts it: a menu that inserting accepts
  // can be shown. Fifteen submenus with an item at the bottom fit into a menu; one
  // more submenu does not.
  for (const int submenus : {14, 15}) {
    // With 14 submenus the count is 1 for the holder, 14 for the submenus and 1 for the leaf, 16
    // in all, which fits. With 15 submenus it is 17, which does not.
    auto item = make(ItemKind::kMenuItem, "leaf");
    // The chain grows from the inside out, so each insertion has the full depth below it and can
    // count it.
    auto chain = item;
    for (int level = 0; level < submenus; ++level) {
      auto outer_level = make(ItemKind::kSubmenu, "sub" + std::to_string(level));
      ASSERT_TRUE(outer_level->insert(0, {chain}).has_value());
      chain = outer_level;
    }
    auto holder = make(ItemKind::kMenu, "holder");
    auto placed = holder->insert(0, {chain});
    if (submenus == 14) {
      ASSERT_TRUE(placed.has_value());
      EXPECT_TRUE(holder->snapshot().has_value());
    } else {
      ASSERT_FALSE(placed.has_value());
      EXPECT_EQ(placed.error().message, "the menu would be nested 17 levels deep, the limit is 16");
    }
  }

  // One submenu of 1,000 items placed 1,000 times would be a million entries on screen.
  auto wide = make(ItemKind::kSubmenu, "wide");
  ASSERT_TRUE(wide->insert(0, many).has_value());
  auto outer = make(ItemKind::kMenu, "outer");
  // There are only 20 direct entries, so the insertion passes. The snapshot writes the shared
  // submenu out once per place: 20 times (1 + 1000) is 20020 entries, above the limit of 10000.
  ASSERT_TRUE(outer->insert(0, std::vector<std::shared_ptr<MenuObject>>(20, wide)).has_value());
  auto big = outer->snapshot();
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message, "the menu shows more than 10000 entries, the limit is 10000");

  EXPECT_TRUE(check_text("text", std::string(1024, 'a')).has_value());
  std::string vietnamese;
  // This letter takes three bytes in UTF-8, so the text is 3072 bytes long; a limit counted in
  // bytes would refuse it.
  for (int i = 0; i < 1024; ++i) vietnamese += "ệ";
  EXPECT_TRUE(check_text("text", vietnamese).has_value());  // characters, not bytes
  auto long_text = check_text("text", vietnamese + "a");
  ASSERT_FALSE(long_text.has_value());
  EXPECT_EQ(long_text.error().message, "the text is too long: 1025 characters, the limit is 1024");
}

// Commands run on the task pool: menus shared between workers change and are shown
// at once. Run under a sanitizer build this also checks the locking.
TEST(MenuModel, WorkersChangeAndSnapshotSharedMenusTogether) {
  auto menu = make(ItemKind::kMenu, "menu");
  auto shared = make(ItemKind::kSubmenu, "shared");
  ASSERT_TRUE(menu->insert(0, {shared}).has_value());
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // `w` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those locals go
    // away.
    workers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        auto item = make(ItemKind::kCheck, "w" + std::to_string(w) + "-" + std::to_string(i));
        EXPECT_TRUE(shared->insert(SIZE_MAX, {item}).has_value());
        item->toggle_checked();
        shared->set_text(std::to_string(i));
        EXPECT_TRUE(menu->snapshot().has_value());
        // `shared` was put into `menu` before the threads started, so this insertion would close a
        // ring at whatever moment it runs.
        EXPECT_FALSE(shared->insert(0, {menu}).has_value());  // a cycle, refused
      }
    });
  }
  for (auto& worker : workers) worker.join();
  auto node = menu->snapshot();
  ASSERT_TRUE(node.has_value());
  // 4 workers times 200 items is 800, which stays below the limit of 1000 entries, so no insertion
  // fails for lack of room.
  ASSERT_EQ(node->children[0].children.size(), 800U);
  // An item is toggled after it is put in, so snapshots taken during the run may show it
  // unchecked. After the joins its single toggle must be visible.
  for (const MenuNode& item : node->children[0].children) EXPECT_TRUE(item.checked) << item.id;
}

TEST(MenuModel, KindNamesRoundTrip) {
  for (const char* name : {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"}) {
    auto kind = kind_named(name);
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(kind_name(*kind), name);
  }
  // Names are matched with their case, so `menu` does not stand for `Menu`.
  EXPECT_FALSE(kind_named("menu").has_value());
  EXPECT_FALSE(kind_named("Normal").has_value());
}

// The standard application menu: what each system shows.
struct Entry {
  std::string text;
  // Empty when the row shows no shortcut, as for titles and separators.
  std::optional<platform::MenuAccelerator> key;
};

// Flattens each submenu into rows, with its own title as row 0, so the item at index k of a
// submenu is compared as row k + 1.
std::vector<std::vector<Entry>> entries_of(const MenuNode& menu) {
  std::vector<std::vector<Entry>> out;
  for (const MenuNode& sub : menu.children) {
    std::vector<Entry> entries{{sub.text, std::nullopt}};
    for (const MenuNode& item : sub.children) {
      // The non-fatal form is needed here: `ASSERT_EQ` returns without a value and does not
      // compile in a function that returns one.
      EXPECT_EQ(item.kind, MenuNode::Kind::kStandard);
      // Separators are recognised by their action and get a fixed text, so the expected tables do
      // not depend on what text a separator node carries.
      entries.push_back(
          {item.action == StandardAction::kSeparator ? "---" : item.text, item.accelerator});
    }
    out.push_back(std::move(entries));
  }
  return out;
}

// Sizes are asserted before the rows are indexed. A fatal failure leaves only this function, and
// the calling test goes on.
void expect_menu(const MenuNode& menu, const std::vector<std::vector<Entry>>& expected) {
  auto actual = entries_of(menu);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The failure text reads row 0, so an expected submenu must have at least its title row.
    ASSERT_EQ(actual[i].size(), expected[i].size()) << expected[i][0].text;
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_EQ(actual[i][j].text, expected[i][j].text) << i << "/" << j;
      EXPECT_EQ(actual[i][j].key, expected[i][j].key) << actual[i][j].text;
    }
  }
}

using Key = platform::MenuAccelerator;
// Command is the Super modifier in the platform's key codes.
constexpr std::uint32_t kCmd = mods::kSuper;

TEST(ApplicationMenu, MacosContentTitlesAndKeys) {
  // The system is an argument and not the one the test runs on, so both menus can be checked on
  // one machine.
  const MenuNode menu = platform::application_menu(platform::Os::kMacos, "Kelvora", "0.2.0");
  expect_menu(menu, {
                        {{"Kelvora", {}},
                         {"About Kelvora", {}},
                         {"---", {}},
                         {"Services", {}},
                         {"---", {}},
                         {"Hide Kelvora", Key{"KeyH", kCmd}},
                         {"Hide Others", Key{"KeyH", kCmd | mods::kAlt}},
                         {"---", {}},
                         {"Quit Kelvora", Key{"KeyQ", kCmd}}},
                        {{"File", {}}, {"C&lose Window", Key{"KeyW", kCmd}}},
                        {{"Edit", {}},
                         {"Undo", Key{"KeyZ", kCmd}},
                         {"Redo", Key{"KeyZ", kCmd | mods::kShift}},
                         {"---", {}},
                         {"Cu&t", Key{"KeyX", kCmd}},
                         {"&Copy", Key{"KeyC", kCmd}},
                         {"&Paste", Key{"KeyV", kCmd}},
                         {"Select &All", Key{"KeyA", kCmd}}},
                        {{"View", {}}, {"Toggle Full Screen", Key{"KeyF", kCmd | mods::kControl}}},
                        {{"Window", {}},
                         {"&Minimize", Key{"KeyM", kCmd}},
                         {"Zoom", {}},
                         {"---", {}},
                         {"C&lose Window", Key{"KeyW", kCmd}}},
                        {{"Help", {}}},
                    });
  // Window and Help carry fixed ids, separate from their titles.
  EXPECT_EQ(menu.children[4].id, platform::kWindowMenuId);
  EXPECT_EQ(menu.children[5].id, platform::kHelpMenuId);
  const MenuNode& about = menu.children[0].children[0];
  EXPECT_EQ(about.action, StandardAction::kAbout);
  ASSERT_NE(about.about, nullptr);
  EXPECT_EQ(about.about->name, "Kelvora");
  EXPECT_EQ(about.about->version, "0.2.0");
  // Every submenu has its own id.
  std::set<std::string> seen;
  // `insert` reports false for an id that is already in the set, which is how a duplicate shows
  // up.
  for (const MenuNode& sub : menu.children) EXPECT_TRUE(seen.insert(sub.id).second) << sub.id;
}

// Compared with macOS there is no Services and no Hide Others, Hide and Minimize have no key, and
// full screen is F11 with no modifier.
TEST(ApplicationMenu, LinuxUsesControlAndLeavesOutWhatItHasNot) {
  const MenuNode menu = platform::application_menu(platform::Os::kLinux, "Kelvora", "0.2.0");
  const std::uint32_t ctrl = mods::kControl;
  expect_menu(menu, {
                        {{"&Kelvora", {}},
                         {"About Kelvora", {}},
                         {"---", {}},
                         {"Hide Kelvora", {}},
                         {"---", {}},
                         {"Quit Kelvora", Key{"KeyQ", ctrl}}},
                        {{"&File", {}}, {"C&lose Window", Key{"KeyW", ctrl}}},
                        {{"&Edit", {}},
                         {"Undo", Key{"KeyZ", ctrl}},
                         {"Redo", Key{"KeyZ", ctrl | mods::kShift}},
                         {"---", {}},
                         {"Cu&t", Key{"KeyX", ctrl}},
                         {"&Copy", Key{"KeyC", ctrl}},
                         {"&Paste", Key{"KeyV", ctrl}},
                         {"Select &All", Key{"KeyA", ctrl}}},
                        {{"&View", {}}, {"Toggle Full Screen", Key{"F11", 0}}},
                        {{"&Window", {}},
                         {"&Minimize", {}},
                         {"Zoom", {}},
                         {"---", {}},
                         {"C&lose Window", Key{"KeyW", ctrl}}},
                        {{"&Help", {}}},
                    });
}

// The top-level titles carry a marked first letter on Linux, so Alt+E opens Edit; an
// "&" in the application's name stays a literal one.
TEST(ApplicationMenu, LinuxTitlesMarkTheirFirstLetter) {
  const MenuNode menu = platform::application_menu(platform::Os::kLinux, "Lern & Spiel", "0.2.0");
  // The name's own ampersand is doubled before the marker is put in front. Converting the label
  // then gives one marked letter and one literal `&`.
  EXPECT_EQ(menu.children[0].text, "&Lern && Spiel");
  EXPECT_EQ(platform::underscore_mnemonic_label(menu.children[0].text), "_Lern & Spiel");
  EXPECT_EQ(platform::underscore_mnemonic_label(menu.children[2].text), "_Edit");
}

TEST(ApplicationMenu, BecomesAModelWithTheSameSnapshot) {
  const MenuNode node = platform::application_menu(platform::Os::kLinux, "Kelvora", "0.2.0");
  auto model = MenuObject::from_node(node, true);
  EXPECT_EQ(model->kind(), ItemKind::kMenu);
  ASSERT_EQ(model->items().size(), 6U);
  EXPECT_EQ(model->items()[4]->id(), platform::kWindowMenuId);
  EXPECT_EQ(model->items()[4]->kind(), ItemKind::kSubmenu);
  // Index 2 is Edit and its first entry is Undo: a `kStandard` node becomes a `kPredefined`
  // object, and `entries_of` below expects `kStandard` again from the snapshot.
  EXPECT_EQ(model->items()[2]->items()[0]->kind(), ItemKind::kPredefined);
  auto again = model->snapshot();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(entries_of(*again).size(), 6U);
  // In Edit, index 4 is Copy, after Undo, Redo, the separator and Cut.
  EXPECT_EQ(again->children[2].children[4].accelerator, (Key{"KeyC", mods::kControl}));
}

}  // namespace
}  // namespace kelvora::bridge
