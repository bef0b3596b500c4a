/*
 * Carries out the menu commands of pages: it builds menu objects from JSON descriptions, reads and
 * changes them, and hands snapshots to the platform's native menus. Commands work in a scope made
 * of the running context and the calling web view's resource table, where objects are found by
 * their rid. A Builder reads a whole description before its objects enter the table, and can take
 * them out again. Changes go to the model first; then the menus on screen that show the object are
 * snapshotted, and a task passed to answer_on_main_thread applies the snapshots and answers the
 * page. Once the responder has been moved into such a task, the method itself can no longer fail.
 */
#include "bridge/menu_family.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json_decode.h"
#include "bridge/accelerator.h"
#include "bridge/page_image.h"
#include "platform/application_menu.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::StandardAction;

struct Predefined {
  std::string_view name;
  StandardAction action;
  std::string_view title;  // with mnemonic markers, as the standard menu writes it
};

// Names are compared exactly, including case. "About" has no row because it comes as an object
// with its own data, which Builder::predefined reads separately.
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

// Reads the descriptions and options of one command into new menu objects. Objects
// are added to the caller's table only once the whole description was read.
class Builder {
 public:
  Builder(const Invocation& invocation, std::string_view key, ResourceTable& table, platform::Os os)
      : invocation_(invocation), key_(key), table_(table), os_(os) {}

  // The depth is the level the new object would have, 1 for the object a command creates itself.
  base::Result<std::shared_ptr<MenuObject>> create(ItemKind kind, const Value& options,
                                                   std::optional<Channel> handler,
                                                   std::size_t depth);
  base::Result<std::vector<std::shared_ptr<MenuObject>>> items(const Value& list,
                                                               std::size_t depth);
  // Adds every object made to the table, or none of them when the table is full.
  base::Result<void> keep();
  // Takes the objects `keep` added out of the table again.
  void release();
  const std::vector<std::shared_ptr<MenuObject>>& made() const noexcept { return made_; }

  // An existing object given as [rid, kind].
  base::Result<std::shared_ptr<MenuObject>> reference(const Value& pair) const;

 private:
  base::Error frame(const std::string& message) const {
    return detail::args_error(key_, invocation_.command(), message);
  }
  // An absent member and a null one both give an empty optional; a value of the wrong type is an
  // error that names the member.
  template <class T>
  base::Result<std::optional<T>> member(const Value& object, std::string_view name) const {
    const Value* value = object.find(name);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    auto decoded = base::json::decode<T>(*value);
    if (!decoded) {
      return std::unexpected(frame("`" + std::string(name) + "`: " + decoded.error().message));
    }
    return std::optional<T>(std::move(*decoded));
  }
  base::Result<void> predefined(const Value& item, MenuObject::Init& init) const;

  // References, not owners: a Builder lives within one command and must not be captured by a task
  // that runs later.
  const Invocation& invocation_;
  // The argument that error messages name. It is a view, so the text must outlive the builder; the
  // commands pass literals.
  std::string_view key_;
  ResourceTable& table_;
  platform::Os os_;
  // Parents stand before their children, because create records an object before it reads the
  // object's entries. Objects given by reference do not appear here.
  std::vector<std::shared_ptr<MenuObject>> made_;
  // The ids handed out by keep, so that release takes out just those.
  std::vector<std::uint32_t> kept_;
};

base::Result<std::shared_ptr<MenuObject>> lookup(const ResourceTable& table, std::uint32_t rid,
                                                 ItemKind kind) {
  auto object = table.find_as<MenuObject>(rid);
  // An object of another kind fails with the same error as an unknown rid, so a rid is good only
  // together with its own kind.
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

base::Result<std::shared_ptr<MenuObject>> Builder::reference(const Value& pair) const {
  // Reads the value as an array without testing it, so callers check is_array first, as items and
  // MenuFamily::remove do.
  const auto& parts = pair.as_array();
  if (parts.size() != 2) return std::unexpected(frame("a reference is [rid, kind]"));
  auto rid = base::json::decode<std::uint32_t>(parts[0]);
  if (!rid) return std::unexpected(frame(rid.error().message));
  auto kind = read_kind(parts[1]);
  if (!kind) return std::unexpected(frame(kind.error().message));
  return lookup(table_, *rid, *kind);
}

base::Result<void> Builder::predefined(const Value& item, MenuObject::Init& init) const {
  if (item.is_string()) {
    const auto* found =
        std::find_if(kPredefined.begin(), kPredefined.end(),
                     [&](const Predefined& p) { return p.name == item.as_string(); });
    if (found == kPredefined.end()) {
      return std::unexpected(frame("unknown predefined item `" + item.as_string() + "`"));
    }
    init.action = found->action;
    // The page's own text wins. With no text or an empty one the table's title is used, so "Copy"
    // shows as "&Copy".
    if (init.text.empty()) init.text = std::string(found->title);
    return {};
  }
  // The object must have "About" as its sole member; with a second key beside it the description
  // is refused.
  const Value* about =
      item.is_object() && item.as_object().size() == 1 ? item.find("About") : nullptr;
  if (about == nullptr) {
    return std::unexpected(frame("`item`: expected a predefined item name or {\"About\": {...}}"));
  }
  auto info = std::make_shared<platform::AboutInfo>();
  // {"About": null} is accepted and gives an About item whose information stays empty.
  if (!about->is_null()) {
    struct Text {
      std::string_view name;
      std::string platform::AboutInfo::*field;
    };
    // Pairs each JSON name with the member it fills, so one loop can decode, check and store them.
    // A new text needs only a row here and the larger array size.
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
  // With the name "Demo" the default text is "About Demo", without a name just "About". This must
  // come before the move of the information below.
  if (init.text.empty()) init.text = "About" + (info->name.empty() ? "" : " " + info->name);
  init.about = std::move(info);
  return {};
}

base::Result<std::shared_ptr<MenuObject>> Builder::create(ItemKind kind, const Value& options,
                                                          std::optional<Channel> handler,
                                                          std::size_t depth) {
  // Tested before anything is read, which ends the recursion of create and items on a deeply
  // nested description. A depth equal to the limit still passes.
  if (depth > kMaxMenuDepth) {
    return base::fail("the menu would be nested " + std::to_string(depth) +
                      " levels deep, the limit is " + std::to_string(kMaxMenuDepth));
  }
  // Null is allowed and stands for a description without members; MenuFamily::create passes it
  // when the page sends no options.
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
  // On a menu or submenu an accelerator must still be a string, but it is not parsed and has no
  // effect.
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
    // Comes after the text was read, because a default title is filled in only where the text is
    // still empty.
    KELVORA_TRY(predefined(*item, init));
  }
  // A handler given as the command's own argument takes precedence over one in the description.
  // Nested entries are created without that argument, so theirs can come only from their
  // description. For menus and predefined items the description is not searched.
  if (!handler && kind != ItemKind::kMenu && kind != ItemKind::kPredefined) {
    if (const Value* channel = options.find("handler"); channel != nullptr && !channel->is_null()) {
      auto read = ArgReader<Channel>::read(invocation_, *channel);
      if (!read) return std::unexpected(frame(read.error().message));
      handler = std::move(*read);
    }
  }
  init.handler = std::move(handler);

  auto object = MenuObject::create(std::move(init));
  // Recorded before the entries are read. If one of them fails, the error leaves create before
  // keep has run, so none of the objects reaches the table.
  made_.push_back(object);
  if (object->is_container()) {
    if (const Value* list = options.find("items"); list != nullptr && !list->is_null()) {
      // Entries lie one level below their container: a menu at depth 1 builds its submenus at 2
      // and their entries at 3.
      auto children = KELVORA_TRY(items(*list, depth + 1));
      // The container may refuse the entries, so the result is checked and the refusal reported in
      // the words of a menu failure.
      auto inserted = object->insert(0, std::move(children));
      if (!inserted) return std::unexpected(base::Error(menu_error(inserted.error())));
    }
  }
  return object;
}

base::Result<std::vector<std::shared_ptr<MenuObject>>> Builder::items(const Value& list,
                                                                      std::size_t depth) {
  if (!list.is_array()) return std::unexpected(frame("`items`: expected an array"));
  // The length is checked before the first entry is built, so an oversized list costs no objects.
  if (list.as_array().size() > kMaxMenuEntries) {
    return base::fail(
        menu_error(base::Error("the menu would hold " + std::to_string(list.as_array().size()) +
                               " entries, the limit is " + std::to_string(kMaxMenuEntries))));
  }
  std::vector<std::shared_ptr<MenuObject>> out;
  for (const Value& element : list.as_array()) {
    if (element.is_array()) {
      // An array names an object the page already has. It is used as it is and does not join
      // made_, so it is neither added to the table nor watched a second time.
      out.push_back(KELVORA_TRY(reference(element)));
      continue;
    }
    if (!element.is_object()) return std::unexpected(frame("expected an item description"));
    // A nested description carries no kind, so its members decide, and the first match wins:
    // {"checked": true, "icon": ...} becomes a check item, and "items" beside "icon" a submenu.
    // Presence counts, not the value, so "checked": null makes a check item too. With none of the
    // four it is a plain item.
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
    // The depth is passed on unchanged, since the caller has already counted the level of this
    // list.
    out.push_back(KELVORA_TRY(create(kind, element, std::nullopt, depth)));
  }
  return out;
}

base::Result<void> Builder::keep() {
  for (const auto& object : made_) {
    auto rid = table_.add(object);
    if (!rid) {
      // Undoes a partial run: if the third object finds no room, the two ids already in kept_ are
      // taken out before the error is returned.
      release();
      return std::unexpected(std::move(rid.error()));
    }
    kept_.push_back(*rid);
  }
  return {};
}

void Builder::release() {
  for (std::uint32_t rid : kept_) table_.take(rid);
  // Emptied so that a second call takes nothing out.
  kept_.clear();
}

}  // namespace

base::Result<MenuKey> menu_key(std::string_view text, platform::Os os) {
  // The combined "command or control" modifier has no fixed meaning; the platform decides whether
  // it becomes the super or the control modifier before the text is parsed.
  const std::uint32_t command_or_control =
      platform::command_or_control_is_command(os) ? modifier::kSuper : modifier::kControl;
  auto key = KELVORA_TRY(parse_accelerator(text, command_or_control));
  // Keeps the text as the page wrote it next to the parsed form, which holds the key's name and
  // the modifiers in the platform's encoding.
  return MenuKey{std::string(text), platform::MenuAccelerator{std::string(kKeyNames.at(key.key)),
                                                              system_mods(key.mods)}};
}

MenuFamily::MenuFamily(std::shared_ptr<PageMenus> menus, AppInfo app, platform::Os os)
    : TableFamily("menu"), menus_(std::move(menus)), app_(std::move(app)), os_(os) {}

// Maps command names to methods. The table is static, so the returned span stays valid after the
// call. The two names ending in "nsapp" share one method, because both need the same check and the
// same answer.
std::span<const Command<MenuFamily>> MenuFamily::commands() noexcept {
  using F = MenuFamily;
  // In the order of the default permission set.
  static constexpr Command<F> kTable[] = {
      {"new", &F::create},
      {"append", &F::append},
      {"prepend", &F::prepend},
      {"insert", &F::insert},
      {"remove", &F::remove},
      {"remove_at", &F::remove_at},
      {"items", &F::items},
      {"get", &F::get},
      {"popup", &F::popup},
      {"create_default", &F::create_default},
      {"set_as_app_menu", &F::set_as_app_menu},
      {"set_as_window_menu", &F::set_as_window_menu},
      {"text", &F::text},
      {"set_text", &F::set_text},
      {"is_enabled", &F::is_enabled},
      {"set_enabled", &F::set_enabled},
      {"set_accelerator", &F::set_accelerator},
      {"set_as_windows_menu_for_nsapp", &F::set_as_macos_menu},
      {"set_as_help_menu_for_nsapp", &F::set_as_macos_menu},
      {"is_checked", &F::is_checked},
      {"set_checked", &F::set_checked},
      {"set_icon", &F::set_icon},
  };
  return kTable;
}

base::Result<void> MenuFamily::on_ready(Application& app) {
  if (platform::Menus* native = app.menus()) {
    // The handler holds its own reference to the page menus instead of this object, so it does not
    // depend on how long the family lives. Without native menus nothing is installed and the start
    // still succeeds.
    native->set_activation_handler([menus = menus_](std::string_view id) { menus->activate(id); });
  }
  return {};
}

namespace {

// The menus on screen that show a changed object, snapshotted off the main thread.
struct Refresh {
  std::optional<platform::MenuNode> application;
  // Windows are kept by label, not by pointer, because one may close before the main-thread task
  // runs; apply looks them up again.
  std::vector<std::pair<std::string, platform::MenuNode>> windows;
  std::vector<platform::StatusIconSpec> trays;

  bool empty() const noexcept { return !application && windows.empty() && trays.empty(); }
};

// One failing snapshot gives up the whole refresh. Nothing has been applied by then, so the screen
// stays as it was.
base::Result<Refresh> refresh_for(PageMenus& menus, const MenuObject& changed) {
  PageMenus::Shown shown = menus.showing(changed);
  Refresh refresh;
  if (shown.application) {
    refresh.application = KELVORA_TRY((*shown.application)->snapshot());
  }
  for (const auto& [window, menu] : shown.windows) {
    refresh.windows.emplace_back(window, KELVORA_TRY(menu->snapshot()));
  }
  for (const auto& tray : shown.trays) {
    // The edit is empty; the call is made for the spec and the menu it returns.
    auto [spec, menu] = tray->change([](auto&, auto&) {});
    if (menu) spec.menu = KELVORA_TRY(menu->snapshot());
    refresh.trays.push_back(std::move(spec));
  }
  return refresh;
}

// Stops at the first failure, and what was applied before it stays: first the application menu,
// then the windows, then the status icons.
base::Result<void> apply(Application& app, const Refresh& refresh) {
  platform::Menus* native = app.menus();
  if (native != nullptr) {
    if (refresh.application) {
      auto done = native->set_application_menu(*refresh.application);
      if (!done) return done;
    }
    for (const auto& [label, node] : refresh.windows) {
      // A window that has closed since the snapshot is passed over without an error.
      if (platform::Window* window = app.find_window(label)) {
        auto done = native->set_window_menu(*window, &node);
        if (!done) return done;
      }
    }
  }
  // Stands outside the test for native menus, so status icons are updated even on a desktop that
  // has none.
  if (platform::StatusIcons* icons = app.status_icons()) {
    for (const auto& spec : refresh.trays) {
      auto done = icons->update(spec);
      if (!done) return done;
    }
  }
  return {};
}

// Answers null once the menus on screen show the change.
void answer_after_refresh(const ServiceContext* context, PageMenus& menus,
                          const MenuObject& changed, CommandResponder responder) {
  // The model has already been changed here. A failed snapshot rejects the command but does not
  // take the change back.
  auto refresh = refresh_for(menus, changed);
  if (!refresh) return responder.reject(menu_error(refresh.error()));
  // When no menu on screen shows the object, the answer goes out at once without a trip to the
  // main thread.
  if (refresh->empty()) return responder.resolve(Value(nullptr));
  answer_on_main_thread(context, std::move(responder),
                        [refresh = std::move(*refresh)](Application& app) -> base::Result<Value> {
                          auto done = apply(app, refresh);
                          if (!done) return base::fail(menu_error(done.error()));
                          return Value(nullptr);
                        });
}

// A popup's place: {"Physical": {x, y}} or {"Logical": {x, y}}.
struct PopupPlace {
  double x = 0;
  double y = 0;
  // Tells popup to multiply the coordinates by the window's scale factor.
  bool logical = false;
};

base::Result<PopupPlace> read_place(const Value& value) {
  const bool physical = value.is_object() && value.find("Physical") != nullptr;
  const Value* point = nullptr;
  if (value.is_object() && value.as_object().size() == 1) {
    // With exactly one member the name is either "Physical" or must be "Logical". Another name
    // leaves the pointer null and is refused below, as is an object holding both.
    point = physical ? value.find("Physical") : value.find("Logical");
  }
  if (point == nullptr || !point->is_object()) {
    return base::fail("expected {\"Logical\": {x, y}} or {\"Physical\": {x, y}}");
  }
  const Value* x = point->find("x");
  const Value* y = point->find("y");
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) {
    return base::fail("a position needs the numbers `x` and `y`");
  }
  return PopupPlace{x->number(), y->number(), !physical};
}

base::Result<ItemKind> kind_arg(const Invocation& invocation) {
  // Fetched as a raw value first, so that an unknown name becomes an argument error for "kind" and
  // not a bare message from read_kind.
  auto value = KELVORA_TRY(arg<Value>(invocation, "kind"));
  auto kind = read_kind(value);
  if (!kind) {
    return std::unexpected(detail::args_error("kind", invocation.command(), kind.error().message));
  }
  return *kind;
}

// The object the command addresses by "rid" and "kind" (or the `fixed` kind).
base::Result<std::shared_ptr<MenuObject>> addressed(const Invocation& invocation,
                                                    const ResourceTable& table,
                                                    std::optional<ItemKind> fixed = std::nullopt) {
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  // The rid is read first, so a missing rid is reported before a wrong kind. With a fixed kind the
  // "kind" argument is not read, and the command works without it.
  const ItemKind kind = fixed ? *fixed : KELVORA_TRY(kind_arg(invocation));
  return lookup(table, rid, kind);
}

// The addressed object, which must be a menu or submenu.
base::Result<std::shared_ptr<MenuObject>> addressed_menu(const Invocation& invocation,
                                                         const ResourceTable& table) {
  auto menu = KELVORA_TRY(addressed(invocation, table));
  // Another kind of item gets the same error as an unknown rid. Reading the rid again needs no
  // check, since addressed has already decoded it.
  if (!menu->is_container())
    return base::fail(invalid_resource_id(*arg<std::uint32_t>(invocation, "rid")));
  return menu;
}

// A menu or submenu under "rid", whatever kind the command names.
base::Result<std::shared_ptr<MenuObject>> any_menu(const Invocation& invocation,
                                                   const ResourceTable& table) {
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  auto object = table.find_as<MenuObject>(rid);
  // The "kind" argument is not read here; being a menu or submenu is enough.
  if (!object || !object->is_container()) return base::fail(invalid_resource_id(rid));
  return object;
}

base::Result<Value> pair_of(ResourceTable& table, const std::shared_ptr<MenuObject>& object) {
  auto rid = KELVORA_TRY(rid_for(table, object));
  // The page gets the number that addresses the object in its table and, beside it, the object's
  // own id.
  return Value::array({rid, object->id()});
}

// The window a command names in "window", the caller's own when absent or null.
base::Result<std::string> window_arg(const Invocation& invocation) {
  auto window = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, "window"));
  // The outer optional is empty when the argument is absent, the inner one when it is null. Both
  // are tested, and both lead to the caller's window.
  if (window && *window) return **window;
  return invocation.webview.window_label;
}

base::Result<platform::Menus*> native_menus(Application& app) {
  platform::Menus* native = app.menus();
  // Commands that exist to show a menu fail here, while apply merely skips the menus when there
  // are none.
  if (native == nullptr) return base::fail(menu_error(base::Error("this desktop has no menus")));
  return native;
}

base::Result<platform::MenuNode> snapshot_of(const MenuObject& menu) {
  auto node = menu.snapshot();
  if (!node) return base::fail(menu_error(node.error()));
  return std::move(*node);
}

// Runs `step` and, on failure, gives its error in the words of a menu failure.
template <class T>
base::Result<T> as_menu_failure(base::Result<T> step) {
  if (!step) return base::fail(menu_error(step.error()));
  return step;
}

}  // namespace

base::Result<MenuFamily::Scope> MenuFamily::scope(const Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  // The table is the one of the calling web view, so the rids in a command are looked up among
  // that web view's objects.
  return Scope{context, context->resources().webview(invocation.webview.webview_label)};
}

MenuFamily::Done MenuFamily::create(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto kind = KELVORA_TRY(kind_arg(invocation));
  auto options = KELVORA_TRY(optional_arg<Value>(invocation, "options"));
  auto handler = KELVORA_TRY(optional_arg<Channel>(invocation, "handler"));
  Builder builder(invocation, "options", *table, os_);
  // Missing options become a null value, and the depth of 1 makes the new object the top level.
  auto object = KELVORA_TRY(builder.create(kind, options.value_or(Value()), std::move(handler), 1));
  // Comes before watching, so that a full table leaves nothing watched.
  KELVORA_TRY(builder.keep());
  // Covers the nested objects as well, not just the one whose rid is returned.
  for (const auto& made : builder.made()) menus_->watch(made);
  invocation.responder.resolve(KELVORA_TRY(pair_of(*table, object)));
  return {};
}

MenuFamily::Done MenuFamily::create_default(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  // Built anew at each call from the platform, name and version, so two calls give two separate
  // objects and changing one leaves the other alone.
  auto object =
      MenuObject::from_node(platform::application_menu(os_, app_.name, app_.version), true);
  invocation.responder.resolve(KELVORA_TRY(pair_of(*table, object)));
  return {};
}

MenuFamily::Done MenuFamily::append(Invocation& invocation) const {
  // The largest position stands for the end of the menu; this relies on MenuObject::insert taking
  // a position past the last entry that way.
  return add_items(invocation, SIZE_MAX);
}

MenuFamily::Done MenuFamily::prepend(Invocation& invocation) const {
  return add_items(invocation, 0);
}

MenuFamily::Done MenuFamily::insert(Invocation& invocation) const {
  // The addressed menu's errors come before the position's.
  auto [context, table] = KELVORA_TRY(scope(invocation));
  // Run for its errors alone; add_items looks the menu up again for its own use.
  KELVORA_TRY(addressed_menu(invocation, *table));
  auto at = KELVORA_TRY(arg<std::uint64_t>(invocation, "position"));
  return add_items(invocation, static_cast<std::size_t>(at));
}

MenuFamily::Done MenuFamily::add_items(Invocation& invocation, std::size_t position) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed_menu(invocation, *table));
  auto list = KELVORA_TRY(arg<Value>(invocation, "items"));
  Builder builder(invocation, "items", *table, os_);
  // The addressed menu counts as level 1, so its new entries are built at depth 2, as create does
  // for the entries of a new menu.
  auto items = KELVORA_TRY(builder.items(list, 2));
  // Done before the insertion, so when the table is full the menu has not been touched.
  KELVORA_TRY(builder.keep());
  auto inserted = menu->insert(position, std::move(items));
  if (!inserted) {
    // The menu refused the entries, so the ids just added are taken out and the table does not
    // keep objects the page was never told about.
    builder.release();
    return base::fail(menu_error(inserted.error()));
  }
  // Reached only after the insertion succeeded, so refused objects are never watched.
  for (const auto& made : builder.made()) menus_->watch(made);
  answer_after_refresh(context, *menus_, *menu, std::move(invocation.responder));
  return {};
}

MenuFamily::Done MenuFamily::remove(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto reference = KELVORA_TRY(arg<Value>(invocation, "item"));
  // Builder::reference reads an array without checking, so anything else has to be turned away
  // here.
  if (!reference.is_array()) {
    return std::unexpected(
        detail::args_error("item", invocation.command(), "expected [rid, kind]"));
  }
  // Serves only to resolve the [rid, kind] pair and to name "item" in errors; nothing is built, so
  // keep is not called.
  Builder builder(invocation, "item", *table, os_);
  auto item = KELVORA_TRY(builder.reference(reference));
  KELVORA_TRY(as_menu_failure(menu->remove(*item)));
  answer_after_refresh(context, *menus_, *menu, std::move(invocation.responder));
  return {};
}

MenuFamily::Done MenuFamily::remove_at(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto position = KELVORA_TRY(arg<std::uint64_t>(invocation, "position"));
  auto removed = menu->remove_at(static_cast<std::size_t>(position));
  // A position without an entry is not an error: the page gets null and nothing on screen is
  // touched.
  if (!removed) {
    invocation.responder.resolve(Value(nullptr));
    return {};
  }
  auto triple = KELVORA_TRY(item_triple(*table, removed));
  // Does not use answer_after_refresh, because the page expects the removed item's triple and not
  // null.
  auto refresh = refresh_for(*menus_, *menu);
  // The item has already left the model, so when the snapshot fails the page still gets the triple
  // and no rejection.
  if (!refresh || refresh->empty()) {
    invocation.responder.resolve(triple);
    return {};
  }
  answer_on_main_thread(context, std::move(invocation.responder),
                        [refresh = std::move(*refresh),
                         triple = std::move(triple)](Application& app) -> base::Result<Value> {
                          KELVORA_TRY(as_menu_failure(apply(app, refresh)));
                          return triple;
                        });
  return {};
}

MenuFamily::Done MenuFamily::items(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  Value list = Value::array();
  // An error partway leaves before resolve is called, so the page gets that error and not a
  // shortened list.
  for (const auto& item : menu->items()) list.push_back(KELVORA_TRY(item_triple(*table, item)));
  invocation.responder.resolve(list);
  return {};
}

MenuFamily::Done MenuFamily::get(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto id = KELVORA_TRY(arg<std::string>(invocation, "id"));
  auto found = menu->find(id);
  // An id that is not found is answered with null, not with an error.
  invocation.responder.resolve(found ? KELVORA_TRY(item_triple(*table, found)) : Value(nullptr));
  return {};
}

MenuFamily::Done MenuFamily::popup(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed_menu(invocation, *table));
  auto label = KELVORA_TRY(window_arg(invocation));
  auto at = KELVORA_TRY(optional_arg<Value>(invocation, "at"));
  std::optional<PopupPlace> place;
  if (at && !at->is_null()) {
    auto read = read_place(*at);
    if (!read) {
      return std::unexpected(detail::args_error("at", invocation.command(), read.error().message));
    }
    place = *read;
  }
  // Taken before the task is queued, so the popup shows the menu as it was when the command ran,
  // whatever changes follow.
  auto node = KELVORA_TRY(snapshot_of(*menu));
  answer_on_main_thread(
      context, std::move(invocation.responder),
      [node = std::move(node), label, place](Application& app) -> base::Result<Value> {
        // Looked up inside the task, because the window may have closed since the command arrived.
        platform::Window* target = app.find_window(label);
        if (target == nullptr) return base::fail("window not found");
        platform::Menus* native = KELVORA_TRY(native_menus(app));
        // Stays empty when the page names no place, which leaves the choice to the platform.
        std::optional<platform::Position> position;
        if (place) {
          // Logical coordinates are scaled, physical ones are used as they are. The cast cuts off
          // the fraction: a logical x of 10.5 at a scale of 1.5 is 15.75 and becomes 15.
          const double scale = place->logical ? target->scale_factor() : 1.0;
          position = platform::Position{static_cast<std::int32_t>(place->x * scale),
                                        static_cast<std::int32_t>(place->y * scale)};
        }
        KELVORA_TRY(as_menu_failure(native->popup(*target, node, position)));
        return Value(nullptr);
      });
  return {};
}

MenuFamily::Done MenuFamily::set_as_app_menu(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(any_menu(invocation, *table));
  auto node = KELVORA_TRY(snapshot_of(*menu));
  // The menu in place before the first replacement is the standard one; the page
  // gets it as an object of its own, to put it back.
  auto standard =
      MenuObject::from_node(platform::application_menu(os_, app_.name, app_.version), true);
  answer_on_main_thread(context, std::move(invocation.responder),
                        [node = std::move(node), menu, standard = std::move(standard), table,
                         menus = menus_](Application& app) -> base::Result<Value> {
                          platform::Menus* native = KELVORA_TRY(native_menus(app));
                          // The native menu is set first. If that fails, the task ends before the
                          // exchange, and the record of which menu is in place stays right.
                          KELVORA_TRY(as_menu_failure(native->set_application_menu(node)));
                          std::shared_ptr<MenuObject> replaced =
                              menus->exchange_application_menu(menu);
                          // Nothing is returned when no page has replaced the application menu
                          // yet, and then the standard one is handed out.
                          if (!replaced) replaced = standard;
                          // The rid is made inside the task, since the replaced menu is known only
                          // after the exchange; the table is captured for this.
                          return pair_of(*table, replaced);
                        });
  return {};
}

MenuFamily::Done MenuFamily::set_as_window_menu(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(any_menu(invocation, *table));
  auto label = KELVORA_TRY(window_arg(invocation));
  auto node = KELVORA_TRY(snapshot_of(*menu));
  answer_on_main_thread(context, std::move(invocation.responder),
                        [node = std::move(node), menu, label, table,
                         menus = menus_](Application& app) -> base::Result<Value> {
                          platform::Window* target = app.find_window(label);
                          if (target == nullptr) return base::fail("window not found");
                          platform::Menus* native = KELVORA_TRY(native_menus(app));
                          // Same order as for the application menu: the record in the page menus
                          // changes only after the native call has succeeded.
                          KELVORA_TRY(as_menu_failure(native->set_window_menu(*target, &node)));
                          std::shared_ptr<MenuObject> replaced =
                              menus->exchange_window_menu(label, menu);
                          // A window that had no menu recorded before is answered with null; there
                          // is no standard menu to fall back on here.
                          if (!replaced) return Value(nullptr);
                          return pair_of(*table, replaced);
                        });
  return {};
}

MenuFamily::Done MenuFamily::set_as_macos_menu(Invocation& invocation) const {
  // Only macOS gives an application a Window and a Help menu of this kind.
  auto [context, table] = KELVORA_TRY(scope(invocation));
  // The submenu itself is not used, but a rid that is unknown or of another kind still gets its
  // error.
  KELVORA_TRY(addressed(invocation, *table, ItemKind::kSubmenu));
  invocation.responder.resolve(Value(nullptr));
  return {};
}

MenuFamily::Done MenuFamily::text(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  invocation.responder.resolve(Value(KELVORA_TRY(addressed(invocation, *table))->text()));
  return {};
}

MenuFamily::Done MenuFamily::is_enabled(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  invocation.responder.resolve(Value(KELVORA_TRY(addressed(invocation, *table))->enabled()));
  return {};
}

MenuFamily::Done MenuFamily::is_checked(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  // The kind is fixed, so an object that is not a check item fails like an unknown rid.
  auto object = KELVORA_TRY(addressed(invocation, *table, ItemKind::kCheck));
  invocation.responder.resolve(Value(object->checked()));
  return {};
}

// The setters: change the model, then what is on screen.

MenuFamily::Done MenuFamily::change(Invocation& invocation, std::optional<ItemKind> kind,
                                    const Change& apply) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  // The object is resolved before the setter reads its own argument, so an unknown rid is reported
  // ahead of a bad value.
  auto object = KELVORA_TRY(addressed(invocation, *table, kind));
  // Each setter reads and checks its argument before it touches the object, so an error here
  // leaves the model unchanged and no refresh is started.
  KELVORA_TRY(apply(*object, *table));
  answer_after_refresh(context, *menus_, *object, std::move(invocation.responder));
  return {};
}

MenuFamily::Done MenuFamily::set_checked(Invocation& invocation) const {
  // Capturing by reference works because change runs the function before it returns and does not
  // store it. The same holds for the setters below.
  return change(invocation, ItemKind::kCheck, [&](MenuObject& object, ResourceTable&) -> Done {
    object.set_checked(KELVORA_TRY(arg<bool>(invocation, "checked")));
    return {};
  });
}

MenuFamily::Done MenuFamily::set_text(Invocation& invocation) const {
  // Without a fixed kind the page names it in "kind", so the command serves the different kinds of
  // item.
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    auto text = KELVORA_TRY(arg<std::string>(invocation, "text"));
    KELVORA_TRY(check_text("text", text));
    object.set_text(std::move(text));
    return {};
  });
}

MenuFamily::Done MenuFamily::set_enabled(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    object.set_enabled(KELVORA_TRY(arg<bool>(invocation, "enabled")));
    return {};
  });
}

MenuFamily::Done MenuFamily::set_accelerator(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    auto text = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, "accelerator"));
    std::optional<MenuKey> key;
    // An absent accelerator and a null one both leave the key empty, and setting the empty key
    // clears the old one.
    if (text && *text) {
      auto parsed = menu_key(**text, os_);
      // The parser's message is wrapped so that the page sees which argument and command it
      // belongs to.
      if (!parsed) {
        return std::unexpected(
            detail::args_error("accelerator", invocation.command(), parsed.error().message));
      }
      key = std::move(*parsed);
    }
    object.set_accelerator(std::move(key));
    return {};
  });
}

MenuFamily::Done MenuFamily::set_icon(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable& table) -> Done {
    auto icon = KELVORA_TRY(optional_arg<Value>(invocation, "icon"));
    // Stays empty when the icon is absent or null, and setting the empty image removes the current
    // icon.
    platform::SharedImage image;
    // Read with the caller's table at hand, which is why change passes the table to its function
    // as well as the object.
    if (icon && !icon->is_null()) image = KELVORA_TRY(read_image_description(*icon, table));
    object.set_icon(std::move(image));
    return {};
  });
}

}  // namespace kelvora::bridge
