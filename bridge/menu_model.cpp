#include "bridge/menu_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace kelvora::bridge {

namespace {

using platform::MenuNode;

// One lock for every menu object: an operation walks entries that other menus share,
// and a single lock cannot be taken in two orders.
std::mutex& model_mutex() {
  // Built on first use, which the language makes thread-safe. The mutex is not recursive, so code
  // that holds it must not call a method that locks, such as `text()` or `items()`.
  static std::mutex mutex;
  return mutex;
}

// Indexed by the numeric value of `ItemKind`, in both directions: the order here must follow the
// enumerators, and a new kind needs its name at the matching place.
constexpr std::array<std::string_view, 6> kKindNames = {"Menu",    "MenuItem", "Predefined",
                                                        "Submenu", "Check",    "Icon"};

// `fetch_add` returns the value before the increment, so the first id is `__bridge_item_1__`, and
// threads that create items at once still get different numbers.
std::string generated_item_id() {
  static std::atomic<std::uint64_t> counter{0};
  return "__bridge_item_" + std::to_string(counter.fetch_add(1) + 1) + "__";
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10. For "é",
// stored as C3 A9, C3 masks to C0 and counts, A9 masks to 80 and does not: one character.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

}  // namespace

// A value outside the table makes `at` throw, which ends the program because the function is
// noexcept.
std::string_view kind_name(ItemKind kind) noexcept {
  return kKindNames.at(static_cast<std::size_t>(kind));
}

// The match is exact and case-sensitive; an unknown name gives nullopt, not a default kind.
std::optional<ItemKind> kind_named(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames.at(i) == name) return static_cast<ItemKind>(i);
  }
  return std::nullopt;
}

// A text of exactly `kMaxMenuText` characters passes. `what` names the checked value in the error
// message.
base::Result<void> check_text(std::string_view what, std::string_view text) {
  const std::size_t length = characters(text);
  if (length > kMaxMenuText) {
    return base::fail("the " + std::string(what) + " is too long: " + std::to_string(length) +
                      " characters, the limit is " + std::to_string(kMaxMenuText));
  }
  return {};
}

std::shared_ptr<MenuObject> MenuObject::create(Init init) {
  return std::make_shared<MenuObject>(Made{}, std::move(init));
}

// An empty id is replaced by a generated one, so an object never has an empty id. A given id is
// taken as it is, without a check that other objects use it too.
MenuObject::MenuObject(Made /*made*/, Init init)
    : kind_(init.kind),
      id_(init.id.empty() ? generated_item_id() : std::move(init.id)),
      action_(init.action),
      about_(std::move(init.about)),
      handler_(std::move(init.handler)),
      text_(std::move(init.text)),
      enabled_(init.enabled),
      checked_(init.checked),
      accelerator_(std::move(init.accelerator)),
      icon_(std::move(init.icon)) {}

// Returns a copy, since a reference could be read after the lock is released while another thread
// sets the text.
std::string MenuObject::text() const {
  std::lock_guard lock(model_mutex());
  return text_;
}
void MenuObject::set_text(std::string text) {
  std::lock_guard lock(model_mutex());
  text_ = std::move(text);
}
bool MenuObject::enabled() const {
  std::lock_guard lock(model_mutex());
  return enabled_;
}
void MenuObject::set_enabled(bool enabled) {
  std::lock_guard lock(model_mutex());
  enabled_ = enabled;
}
bool MenuObject::checked() const {
  std::lock_guard lock(model_mutex());
  return checked_;
}
void MenuObject::set_checked(bool checked) {
  std::lock_guard lock(model_mutex());
  checked_ = checked;
}
// Reads and flips under one lock; `checked()` followed by `set_checked()` would let another thread
// change the value in between. Kinds other than `kCheck` stay as they are.
void MenuObject::toggle_checked() {
  std::lock_guard lock(model_mutex());
  if (kind_ == ItemKind::kCheck) checked_ = !checked_;
}
std::optional<MenuKey> MenuObject::accelerator() const {
  std::lock_guard lock(model_mutex());
  return accelerator_;
}
void MenuObject::set_accelerator(std::optional<MenuKey> accelerator) {
  std::lock_guard lock(model_mutex());
  accelerator_ = std::move(accelerator);
}
platform::SharedImage MenuObject::icon() const {
  std::lock_guard lock(model_mutex());
  return icon_;
}
void MenuObject::set_icon(platform::SharedImage icon) {
  std::lock_guard lock(model_mutex());
  icon_ = std::move(icon);
}

namespace {

// The helpers below run under the model's lock. The model has no cycles (inserting
// refuses them), so every walk ends.

bool contains_locked(
    const MenuObject& root, const MenuObject& object,
    const std::vector<std::shared_ptr<MenuObject>>& (*children)(const MenuObject&)) {
  // Compares addresses, not ids, and counts the root as part of itself, so inserting a menu
  // directly into itself is caught too.
  if (&root == &object) return true;
  for (const auto& child : children(root)) {
    if (contains_locked(*child, object, children)) return true;
  }
  return false;
}

// Levels as a snapshot counts them: an item is a level of its own, below its menu.
std::size_t levels_locked(const MenuObject& root, const std::vector<std::shared_ptr<MenuObject>>& (
                                                      *children)(const MenuObject&)) {
  // An item and an empty menu both count as 1; a menu holding a submenu with one item counts as 3.
  if (!root.is_container()) return 1;
  std::size_t deepest = 0;
  for (const auto& child : children(root))
    deepest = std::max(deepest, levels_locked(*child, children));
  return deepest + 1;
}

}  // namespace

// The entries of `object` for the walks above; the caller holds the lock.
struct MenuObjectAccess {
  // Passed as a function pointer to the file-local walks, which have no access to the private
  // `children_` themselves.
  static const std::vector<std::shared_ptr<MenuObject>>& children(const MenuObject& object) {
    return object.children_;
  }
  static base::Result<void> snapshot(const MenuObject& object, std::size_t depth,
                                     std::size_t& budget, MenuNode& out);
};

base::Result<void> MenuObjectAccess::snapshot(const MenuObject& object, std::size_t depth,
                                              std::size_t& budget, MenuNode& out) {
  if (depth > kMaxMenuDepth) {
    return base::fail("the menu is nested " + std::to_string(depth) +
                      " levels deep, the limit is " + std::to_string(kMaxMenuDepth));
  }
  if (budget == 0) {
    return base::fail("the menu shows more than " + std::to_string(kMaxSnapshotEntries) +
                      " entries, the limit is " + std::to_string(kMaxSnapshotEntries));
  }
  --budget;
  switch (object.kind_) {
    case ItemKind::kMenu:
    case ItemKind::kSubmenu:
      out.kind = MenuNode::Kind::kSubmenu;
      break;
    case ItemKind::kMenuItem:
      out.kind = MenuNode::Kind::kPlain;
      break;
    case ItemKind::kCheck:
      out.kind = MenuNode::Kind::kCheck;
      break;
    case ItemKind::kIcon:
      out.kind = MenuNode::Kind::kIcon;
      break;
    case ItemKind::kPredefined:
      out.kind = MenuNode::Kind::kStandard;
      break;
  }
  out.id = object.id_;
  out.text = object.text_;
  out.enabled = object.enabled_;
  out.checked = object.checked_;
  if (object.accelerator_) out.accelerator = object.accelerator_->key;
  out.icon = object.icon_;
  out.action = object.action_;
  out.about = object.about_;
  out.children.reserve(object.children_.size());
  for (const auto& child : object.children_) {
    MenuNode node;
    KELVORA_TRY(snapshot(*child, depth + 1, budget, node));
    out.children.push_back(std::move(node));
  }
  return {};
}

// All checks come before the first change, so a refused call leaves the menu as it was. The same
// object may appear several times, in one menu or in different ones.
base::Result<void> MenuObject::insert(std::size_t position,
                                      std::vector<std::shared_ptr<MenuObject>> items) {
  if (!is_container()) return base::fail("a " + std::string(kind_name(kind_)) + " has no entries");
  std::lock_guard lock(model_mutex());
  if (children_.size() + items.size() > kMaxMenuEntries) {
    return base::fail("the menu would hold " + std::to_string(children_.size() + items.size()) +
                      " entries, the limit is " + std::to_string(kMaxMenuEntries));
  }
  std::size_t levels = levels_locked(*this, MenuObjectAccess::children);
  for (const auto& item : items) {
    // A cycle would arise if this menu were already somewhere inside the new item, so the search
    // runs from the item down to this menu.
    if (contains_locked(*item, *this, MenuObjectAccess::children)) {
      return base::fail("the menu `" + id_ + "` cannot hold itself");
    }
    // The item moves one level down under this menu, hence the + 1. The depth is measured from
    // this menu; `snapshot` measures it again from the menu it starts at.
    levels = std::max(levels, levels_locked(*item, MenuObjectAccess::children) + 1);
  }
  if (levels > kMaxMenuDepth) {
    return base::fail("the menu would be nested " + std::to_string(levels) +
                      " levels deep, the limit is " + std::to_string(kMaxMenuDepth));
  }
  // A position past the end appends: 9 in a menu of three entries becomes 3.
  position = std::min(position, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position),
                   std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return {};
}

// Matches by identity and takes out the first appearance only; an item inserted twice stays once.
base::Result<void> MenuObject::remove(const MenuObject& item) {
  std::lock_guard lock(model_mutex());
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& child) { return child.get() == &item; });
  if (it == children_.end()) return base::fail("the item `" + item.id_ + "` is not in this menu");
  // The caller still holds `item`, so it is not destroyed under the lock.
  children_.erase(it);
  return {};
}

std::shared_ptr<MenuObject> MenuObject::remove_at(std::size_t position) {
  std::lock_guard lock(model_mutex());
  if (position >= children_.size()) return nullptr;
  // Moving the pointer out first means `erase` drops an empty one, so the object cannot be
  // destroyed while the lock is held.
  auto removed = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

// The list is a copy, so the caller can walk it without the lock, but it points to the same live
// objects.
std::vector<std::shared_ptr<MenuObject>> MenuObject::items() const {
  std::lock_guard lock(model_mutex());
  return children_;
}

namespace {

// Searches depth first, in menu order, and returns the first match when ids repeat. The root
// itself is not tested.
std::shared_ptr<MenuObject> find_locked(
    const MenuObject& root, std::string_view id,
    const std::vector<std::shared_ptr<MenuObject>>& (*children)(const MenuObject&)) {
  for (const auto& child : children(root)) {
    if (child->id() == id) return child;
    if (auto found = find_locked(*child, id, children)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<MenuObject> MenuObject::find(std::string_view id) const {
  std::lock_guard lock(model_mutex());
  return find_locked(*this, id, MenuObjectAccess::children);
}

bool MenuObject::contains(const MenuObject& object) const {
  std::lock_guard lock(model_mutex());
  return contains_locked(*this, object, MenuObjectAccess::children);
}

base::Result<MenuNode> MenuObject::snapshot() const {
  MenuNode node;
  std::size_t budget = kMaxSnapshotEntries;
  std::lock_guard lock(model_mutex());
  KELVORA_TRY(MenuObjectAccess::snapshot(*this, 1, budget, node));
  return node;
}

// `top_level` holds for the outermost node only; nested containers become `kSubmenu`. No handler
// is set, and a node without an id gets a generated one.
std::shared_ptr<MenuObject> MenuObject::from_node(const MenuNode& node, bool top_level) {
  Init init;
  switch (node.kind) {
    case MenuNode::Kind::kSubmenu:
      init.kind = top_level ? ItemKind::kMenu : ItemKind::kSubmenu;
      break;
    case MenuNode::Kind::kPlain:
      init.kind = ItemKind::kMenuItem;
      break;
    case MenuNode::Kind::kCheck:
      init.kind = ItemKind::kCheck;
      break;
    case MenuNode::Kind::kIcon:
      init.kind = ItemKind::kIcon;
      break;
    case MenuNode::Kind::kStandard:
      init.kind = ItemKind::kPredefined;
      break;
  }
  init.id = node.id;
  init.text = node.text;
  init.enabled = node.enabled;
  init.checked = node.checked;
  // The node carries only the parsed key, so the first field of `MenuKey` is left empty.
  if (node.accelerator) init.accelerator = MenuKey{"", *node.accelerator};
  init.icon = node.icon;
  init.action = node.action;
  init.about = node.about;
  auto object = create(std::move(init));
  // Built here, before any other thread can see it.
  for (const MenuNode& child : node.children) {
    object->children_.push_back(from_node(child, false));
  }
  return object;
}

}  // namespace kelvora::bridge
