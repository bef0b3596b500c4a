#include "bridge/menu_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/accelerator.h"
#include "bridge/page_image.h"
#include "bridge/page_menus.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::StandardAction;

struct Predefined {
  std::string_view name;
  StandardAction action;
  std::string_view title;  // with mnemonic markers, as the standard menu writes it
};

constexpr std::array<Predefined, 16> kPredefined = {{
    {"Separator", StandardAction::kSeparator, ""},
    {"Copy", StandardAction::kCopy, "&Copy"},
    {"Cut", StandardAction::kCut, "Cu&t"},
    {"Paste", StandardAction::kPaste, "&Paste"},
    {"SelectAll", StandardAction::kSelectAll, "Select &All"},
    {"Undo", StandardAction::kUndo, "Undo"},
    {"Redo", StandardAction::kRedo, "Redo"},
    {"Minimize", StandardAction::kMinimize, "&Minimize"},
    {"Maximize", StandardAction::kMaximize, "Maximize"},
    {"Fullscreen", StandardAction::kFullscreen, "Toggle Full Screen"},
    {"Hide", StandardAction::kHide, "Hide"},
    {"HideOthers", StandardAction::kHideOthers, "Hide Others"},
    {"ShowAll", StandardAction::kShowAll, "Show All"},
    {"CloseWindow", StandardAction::kCloseWindow, "C&lose Window"},
    {"Quit", StandardAction::kQuit, "Quit"},
    {"Services", StandardAction::kServices, "Services"},
}};

}  // namespace

base::Result<std::shared_ptr<MenuObject>> lookup(const ResourceTable& table, std::uint32_t rid,
                                                 ItemKind kind) {
  auto object = table.find_as<MenuObject>(rid);
  if (!object || object->kind() != kind) return base::fail(invalid_resource_id(rid));
  return object;
}

base::Result<ItemKind> read_kind(const Value& value) {
  auto name = KELVORA_TRY(base::json::decode<std::string>(value));
  auto kind = kind_named(name);
  if (!kind) {
    return base::fail("unknown variant `" + name +
                      "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, "
                      "`Icon`");
  }
  return *kind;
}

base::Result<std::shared_ptr<MenuObject>> MenuReader::reference(const Value& pair) const {
  const auto& parts = pair.as_array();
  if (parts.size() != 2) return std::unexpected(frame("a reference is [rid, kind]"));
  auto rid = base::json::decode<std::uint32_t>(parts[0]);
  if (!rid) return std::unexpected(frame(rid.error().message));
  auto kind = read_kind(parts[1]);
  if (!kind) return std::unexpected(frame(kind.error().message));
  return lookup(table_, *rid, *kind);
}

base::Result<void> MenuReader::predefined(const Value& item, MenuObject::Init& init) const {
  if (item.is_string()) {
    const auto* found =
        std::find_if(kPredefined.begin(), kPredefined.end(),
                     [&](const Predefined& p) { return p.name == item.as_string(); });
    if (found == kPredefined.end()) {
      return std::unexpected(frame("unknown predefined item `" + item.as_string() + "`"));
    }
    init.action = found->action;
    if (init.text.empty()) init.text = std::string(found->title);
    return {};
  }
  const Value* about =
      item.is_object() && item.as_object().size() == 1 ? item.find("About") : nullptr;
  if (about == nullptr) {
    return std::unexpected(frame("`item`: expected a predefined item name or {\"About\": {...}}"));
  }
  auto info = std::make_shared<platform::AboutInfo>();
  if (!about->is_null()) {
    struct Text {
      std::string_view name;
      std::string platform::AboutInfo::*field;
    };
    static constexpr std::array<Text, 9> kTexts = {{
        {"name", &platform::AboutInfo::name},
        {"version", &platform::AboutInfo::version},
        {"shortVersion", &platform::AboutInfo::short_version},
        {"comments", &platform::AboutInfo::comments},
        {"copyright", &platform::AboutInfo::copyright},
        {"license", &platform::AboutInfo::license},
        {"website", &platform::AboutInfo::website},
        {"websiteLabel", &platform::AboutInfo::website_label},
        {"credits", &platform::AboutInfo::credits},
    }};
    for (const Text& text : kTexts) {
      auto value = KELVORA_TRY(member<std::string>(*about, text.name));
      if (value) {
        KELVORA_TRY(check_text(text.name, *value));
        (*info).*text.field = std::move(*value);
      }
    }
    auto authors = KELVORA_TRY(member<std::vector<std::string>>(*about, "authors"));
    if (authors) info->authors = std::move(*authors);
    if (const Value* icon = about->find("icon"); icon != nullptr && !icon->is_null()) {
      info->icon = KELVORA_TRY(read_image_description(*icon, table_));
    }
  }
  init.action = StandardAction::kAbout;
  if (init.text.empty()) init.text = "About" + (info->name.empty() ? "" : " " + info->name);
  init.about = std::move(info);
  return {};
}

base::Result<std::shared_ptr<MenuObject>> MenuReader::create(ItemKind kind, const Value& options,
                                                             std::optional<Channel> handler,
                                                             std::size_t depth) {
  if (depth > kMaxMenuDepth) {
    return base::fail("the menu would be nested " + std::to_string(depth) +
                      " levels deep, the limit is " + std::to_string(kMaxMenuDepth));
  }
  if (!options.is_null() && !options.is_object()) {
    return std::unexpected(frame("expected an object describing a menu item"));
  }
  MenuObject::Init init;
  init.kind = kind;
  if (auto id = KELVORA_TRY(member<std::string>(options, "id"))) {
    KELVORA_TRY(check_text("id", *id));
    init.id = std::move(*id);
  }
  if (auto text = KELVORA_TRY(member<std::string>(options, "text"))) {
    KELVORA_TRY(check_text("text", *text));
    init.text = std::move(*text);
  }
  init.enabled = KELVORA_TRY(member<bool>(options, "enabled")).value_or(true);
  init.checked = KELVORA_TRY(member<bool>(options, "checked")).value_or(false);
  auto accelerator = KELVORA_TRY(member<std::string>(options, "accelerator"));
  if (accelerator && kind != ItemKind::kMenu && kind != ItemKind::kSubmenu) {
    auto key = menu_key(*accelerator, os_);
    if (!key) return std::unexpected(frame(key.error().message));
    init.accelerator = std::move(*key);
  }
  if (const Value* icon = options.find("icon"); icon != nullptr && !icon->is_null()) {
    init.icon = KELVORA_TRY(read_image_description(*icon, table_));
  }
  if (kind == ItemKind::kPredefined) {
    const Value* item = options.find("item");
    if (item == nullptr) return std::unexpected(frame("missing field `item`"));
    KELVORA_TRY(predefined(*item, init));
  }
  if (!handler && kind != ItemKind::kMenu && kind != ItemKind::kPredefined) {
    if (const Value* channel = options.find("handler"); channel != nullptr && !channel->is_null()) {
      auto read = ArgReader<Channel>::read(invocation_, *channel);
      if (!read) return std::unexpected(frame(read.error().message));
      handler = std::move(*read);
    }
  }
  init.handler = std::move(handler);

  auto object = MenuObject::create(std::move(init));
  made_.push_back(object);
  if (object->is_container()) {
    if (const Value* list = options.find("items"); list != nullptr && !list->is_null()) {
      auto children = KELVORA_TRY(items(*list, depth + 1));
      auto inserted = object->insert(0, std::move(children));
      if (!inserted) return std::unexpected(base::Error(menu_error(inserted.error())));
    }
  }
  return object;
}

base::Result<std::vector<std::shared_ptr<MenuObject>>> MenuReader::items(const Value& list,
                                                                         std::size_t depth) {
  if (!list.is_array()) return std::unexpected(frame("`items`: expected an array"));
  if (list.as_array().size() > kMaxMenuEntries) {
    return base::fail(
        menu_error(base::Error("the menu would hold " + std::to_string(list.as_array().size()) +
                               " entries, the limit is " + std::to_string(kMaxMenuEntries))));
  }
  std::vector<std::shared_ptr<MenuObject>> out;
  for (const Value& element : list.as_array()) {
    if (element.is_array()) {
      out.push_back(KELVORA_TRY(reference(element)));
      continue;
    }
    if (!element.is_object()) return std::unexpected(frame("expected an item description"));
    ItemKind kind = ItemKind::kMenuItem;
    if (element.find("item") != nullptr) {
      kind = ItemKind::kPredefined;
    } else if (element.find("items") != nullptr) {
      kind = ItemKind::kSubmenu;
    } else if (element.find("checked") != nullptr) {
      kind = ItemKind::kCheck;
    } else if (element.find("icon") != nullptr) {
      kind = ItemKind::kIcon;
    }
    out.push_back(KELVORA_TRY(create(kind, element, std::nullopt, depth)));
  }
  return out;
}

base::Result<void> MenuReader::keep() {
  for (const auto& object : made_) {
    auto rid = table_.add(object);
    if (!rid) {
      release();
      return std::unexpected(std::move(rid.error()));
    }
    kept_.push_back(*rid);
  }
  return {};
}

void MenuReader::release() {
  for (std::uint32_t rid : kept_) table_.take(rid);
  kept_.clear();
}

base::Result<MenuKey> menu_key(std::string_view text, platform::Os os) {
  const std::uint32_t command_or_control =
      platform::command_or_control_is_command(os) ? modifier::kSuper : modifier::kControl;
  auto key = KELVORA_TRY(parse_accelerator(text, command_or_control));
  return MenuKey{std::string(text), platform::MenuAccelerator{std::string(kKeyNames.at(key.key)),
                                                              system_mods(key.mods)}};
}

}  // namespace kelvora::bridge
