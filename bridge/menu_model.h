#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/channel.h"
#include "bridge/resource_table.h"
#include "platform/menus.h"

namespace kelvora::bridge {

// The kinds of menu object, as pages name them.
enum class ItemKind : std::uint8_t { kMenu, kMenuItem, kPredefined, kSubmenu, kCheck, kIcon };
std::string_view kind_name(ItemKind kind) noexcept;
std::optional<ItemKind> kind_named(std::string_view name) noexcept;

// Bounds on what a page builds: entries of one menu, nesting, and any text.
inline constexpr std::size_t kMaxMenuEntries = 1'000;
inline constexpr std::size_t kMaxMenuDepth = 16;
inline constexpr std::size_t kMaxMenuText = 1'024;
// A snapshot for the window system holds at most this many entries: the same submenu
// may sit in many places, and copies of it multiply with every level.
inline constexpr std::size_t kMaxSnapshotEntries = 10'000;

// An accelerator as the page wrote it and as the window system takes it.
struct MenuKey {
  std::string text;
  platform::MenuAccelerator key;
};

// Refuses a text longer than `kMaxMenuText` characters, naming what it is.
base::Result<void> check_text(std::string_view what, std::string_view text);

// A menu, submenu or item of the shell's menu model: page menus and the application
// menu alike. An entry may sit in several menus at once. Every member may be called
// from any thread; one lock guards the whole model, held for one read or change.
class MenuObject final : public Resource, public std::enable_shared_from_this<MenuObject> {
  struct Made {
    explicit Made() = default;
  };

 public:
  struct Init {
    ItemKind kind = ItemKind::kMenuItem;
    std::string id;  // empty: one is generated
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<MenuKey> accelerator{};
    platform::SharedImage icon{};
    platform::StandardAction action = platform::StandardAction::kSeparator;
    std::shared_ptr<const platform::AboutInfo> about{};
    std::optional<Channel> handler{};  // told of each activation
  };

  static std::shared_ptr<MenuObject> create(Init init);
  MenuObject(Made /*made*/, Init init);

  ItemKind kind() const noexcept { return kind_; }
  const std::string& id() const noexcept { return id_; }
  bool is_container() const noexcept {
    return kind_ == ItemKind::kMenu || kind_ == ItemKind::kSubmenu;
  }
  const std::optional<Channel>& handler() const noexcept { return handler_; }

  std::string text() const;
  void set_text(std::string text);
  bool enabled() const;
  void set_enabled(bool enabled);
  bool checked() const;
  void set_checked(bool checked);
  // Check items flip on each activation, before the page hears of it.
  void toggle_checked();
  std::optional<MenuKey> accelerator() const;
  void set_accelerator(std::optional<MenuKey> accelerator);
  platform::SharedImage icon() const;
  void set_icon(platform::SharedImage icon);

  // Entries of a menu or submenu. Inserting refuses a menu into itself or into one of
  // its own entries, more than `kMaxMenuEntries` entries and more than
  // `kMaxMenuDepth` levels; `position` past the end appends.
  base::Result<void> insert(std::size_t position, std::vector<std::shared_ptr<MenuObject>> items);
  // Removes the first occurrence; an item that is not an entry is an error.
  base::Result<void> remove(const MenuObject& item);
  // The removed entry, or null when `position` is past the end.
  std::shared_ptr<MenuObject> remove_at(std::size_t position);
  std::vector<std::shared_ptr<MenuObject>> items() const;
  // The first entry with `id`, searching submenus depth first.
  std::shared_ptr<MenuObject> find(std::string_view id) const;
  // Whether `object` is this or sits anywhere below it.
  bool contains(const MenuObject& object) const;

  // What the window system shows.
  base::Result<platform::MenuNode> snapshot() const;

  // A model of a window-system menu (the standard application menu): submenus,
  // standard entries and plain items.
  static std::shared_ptr<MenuObject> from_node(const platform::MenuNode& node, bool top_level);

 private:
  friend struct MenuObjectAccess;

  const ItemKind kind_;
  const std::string id_;
  const platform::StandardAction action_;
  const std::shared_ptr<const platform::AboutInfo> about_;
  const std::optional<Channel> handler_;
  // Guarded by the model's lock.
  std::string text_;
  bool enabled_;
  bool checked_;
  std::optional<MenuKey> accelerator_;
  platform::SharedImage icon_;
  std::vector<std::shared_ptr<MenuObject>> children_;
};

}  // namespace kelvora::bridge
