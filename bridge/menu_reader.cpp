#include "bridge/menu_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/accelerator.h"
#include "bridge/option_record.h"
#include "bridge/page_image.h"
#include "bridge/page_menus.h"

namespace kelvora::bridge {

namespace {

// An item's description, as a page gives it to `new` or in a list of items.
struct ItemOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<base::json::Value> icon;
  std::optional<base::json::Value> handler;
  std::optional<base::json::Value> items;
};

// The About item's texts, authors and logo.
struct AboutOptions {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<std::vector<std::string>> authors;
  std::optional<base::json::Value> icon;
};

// The point of a popup's place.
struct PointOptions {
  std::optional<double> x;
  std::optional<double> y;
};

}  // namespace
}  // namespace kelvora::bridge

namespace kelvora::base::json {

template <>
struct Record<bridge::PointOptions> {
  static constexpr auto kFields =
      std::make_tuple(field("x", &bridge::PointOptions::x), field("y", &bridge::PointOptions::y));
};

template <>
struct Record<bridge::ItemOptions> {
  static constexpr auto kFields = std::make_tuple(
      field("id", &bridge::ItemOptions::id), field("text", &bridge::ItemOptions::text),
      field("enabled", &bridge::ItemOptions::enabled),
      field("checked", &bridge::ItemOptions::checked),
      field("accelerator", &bridge::ItemOptions::accelerator),
      field("icon", &bridge::ItemOptions::icon), field("handler", &bridge::ItemOptions::handler),
      field("items", &bridge::ItemOptions::items));
};

template <>
struct Record<bridge::AboutOptions> {
  using A = bridge::AboutOptions;
  static constexpr auto kFields = std::make_tuple(
      field("name", &A::name), field("version", &A::version),
      field("shortVersion", &A::short_version), field("comments", &A::comments),
      field("copyright", &A::copyright), field("license", &A::license),
      field("website", &A::website), field("websiteLabel", &A::website_label),
      field("credits", &A::credits), field("authors", &A::authors), field("icon", &A::icon));
};

}  // namespace kelvora::base::json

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
  auto given = KELVORA_TRY(record<AboutOptions>(*about));
  struct Text {
    std::string_view name;  // as checks name it
    std::optional<std::string> AboutOptions::*given;
    std::string platform::AboutInfo::*shown;
  };
  static constexpr std::array<Text, 9> kTexts = {{
      {"name", &AboutOptions::name, &platform::AboutInfo::name},
      {"version", &AboutOptions::version, &platform::AboutInfo::version},
      {"shortVersion", &AboutOptions::short_version, &platform::AboutInfo::short_version},
      {"comments", &AboutOptions::comments, &platform::AboutInfo::comments},
      {"copyright", &AboutOptions::copyright, &platform::AboutInfo::copyright},
      {"license", &AboutOptions::license, &platform::AboutInfo::license},
      {"website", &AboutOptions::website, &platform::AboutInfo::website},
      {"websiteLabel", &AboutOptions::website_label, &platform::AboutInfo::website_label},
      {"credits", &AboutOptions::credits, &platform::AboutInfo::credits},
  }};
  for (const Text& text : kTexts) {
    if (auto& value = given.*text.given) {
      KELVORA_TRY(check_text(text.name, *value));
      (*info).*text.shown = std::move(*value);
    }
  }
  info->authors = std::move(given.authors).value_or(std::vector<std::string>());
  if (given.icon) info->icon = KELVORA_TRY(read_image_description(*given.icon, table_));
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
  auto given = KELVORA_TRY(record<ItemOptions>(options));
  if (given.id) KELVORA_TRY(check_text("id", *given.id));
  if (given.text) KELVORA_TRY(check_text("text", *given.text));
  MenuObject::Init init{.kind = kind,
                        .id = std::move(given.id).value_or(std::string()),
                        .text = std::move(given.text).value_or(std::string()),
                        .enabled = given.enabled.value_or(true),
                        .checked = given.checked.value_or(false)};
  if (given.accelerator && kind != ItemKind::kMenu && kind != ItemKind::kSubmenu) {
    auto key = menu_key(*given.accelerator, os_);
    if (!key) return std::unexpected(frame(key.error().message));
    init.accelerator = std::move(*key);
  }
  if (given.icon) init.icon = KELVORA_TRY(read_image_description(*given.icon, table_));
  if (kind == ItemKind::kPredefined) {
    // Read apart from the record: a null `item` is a wrong item, not a missing one.
    const Value* item = options.find("item");
    if (item == nullptr) return std::unexpected(frame("missing field `item`"));
    KELVORA_TRY(predefined(*item, init));
  }
  if (!handler && given.handler && kind != ItemKind::kMenu && kind != ItemKind::kPredefined) {
    auto read = ArgReader<Channel>::read(invocation_, *given.handler);
    if (!read) return std::unexpected(frame(read.error().message));
    handler = std::move(*read);
  }
  init.handler = std::move(handler);

  auto object = MenuObject::create(std::move(init));
  made_.push_back(object);
  if (object->is_container() && given.items) {
    auto children = KELVORA_TRY(items(*given.items, depth + 1));
    auto inserted = object->insert(0, std::move(children));
    if (!inserted) return std::unexpected(base::Error(menu_error(inserted.error())));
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

base::Result<PopupPlace> read_popup_place(const Value& value) {
  const bool physical = value.is_object() && value.find("Physical") != nullptr;
  const Value* point = nullptr;
  if (value.is_object() && value.as_object().size() == 1) {
    point = physical ? value.find("Physical") : value.find("Logical");
  }
  if (point == nullptr || !point->is_object()) {
    return base::fail("expected {\"Logical\": {x, y}} or {\"Physical\": {x, y}}");
  }
  auto given = read_options<PointOptions>(*point);
  if (!given || !given->x || !given->y) {
    return base::fail("a position needs the numbers `x` and `y`");
  }
  return PopupPlace{.x = *given->x, .y = *given->y, .logical = !physical};
}

base::Result<MenuKey> menu_key(std::string_view text, platform::Os os) {
  const std::uint32_t command_or_control =
      platform::command_or_control_is_command(os) ? modifier::kSuper : modifier::kControl;
  auto key = KELVORA_TRY(parse_accelerator(text, command_or_control));
  return MenuKey{.text = std::string(text),
                 .key = platform::MenuAccelerator{.key = std::string(kKeyNames.at(key.key)),
                                                  .mods = system_mods(key.mods)}};
}

}  // namespace kelvora::bridge
