/*
 * Carries out the pages' menu commands on a model of menu objects and brings the result on screen.
 * `run` resolves ids through the calling web view's resource table, and Builder turns JSON
 * descriptions into new objects, which enter the table only when the whole description was good.
 * Menus that are on screen are snapshotted first, and the snapshots are then applied through
 * `answer_on_main_thread`, because native calls need the Application. The PageMenus object is
 * shared with the activation handler and with those closures; it knows which shown menus a change
 * touches.
 */
#include "bridge/menu_family.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/json_decode.h"
#include "bridge/accelerator.h"
#include "bridge/page_image.h"
#include "platform/application_menu.h"
#include "platform/hot_keys.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::StandardAction;

// `carries_out` accepts exactly these names. Each needs its own branch in `run`: a name listed
// here without one would reach the setters at the end, change nothing and still be answered with
// null.
constexpr std::array<std::string_view, 22> kCommands = {
    "new",
    "create_default",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "set_as_app_menu",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "is_checked",
    "set_checked",
    "set_icon",
};

struct Predefined {
  std::string_view name;
  StandardAction action;
  std::string_view title;  // with mnemonic markers, as the standard menu writes it
};

// Names as pages write them. The title is used only when the page gave no text. "About" is not
// listed because it comes as an object with data, which `predefined` handles apart.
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

// Translates flag by flag, since the two sets of bits are defined separately. Super and Meta both
// become the platform's Super, so Control with Meta gives Control with Super.
std::uint32_t system_mods(std::uint32_t mods) {
  namespace m = modifier;
  namespace h = platform::hot_key_mods;
  std::uint32_t out = 0;
  if ((mods & m::kShift) != 0) out |= h::kShift;
  if ((mods & m::kControl) != 0) out |= h::kControl;
  if ((mods & m::kAlt) != 0) out |= h::kAlt;
  if ((mods & (m::kSuper | m::kMeta)) != 0) out |= h::kSuper;
  return out;
}

// Reads the descriptions and options of one command into new menu objects. Objects
// are added to the caller's table only once the whole description was read.
class Builder {
 public:
  // Keeps references to the invocation and the table and a view of the key, so all three must
  // outlive the builder. The key is the argument name that error messages mention, such as
  // "options" or "items".
  Builder(const Invocation& invocation, std::string_view key, ResourceTable& table, platform::Os os)
      : invocation_(invocation), key_(key), table_(table), os_(os) {}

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
  // Separates three outcomes: an error for a member of the wrong type, an empty optional for one
  // that is absent or null, and the value. Callers must test the result first and the optional
  // inside it second.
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

  const Invocation& invocation_;
  std::string_view key_;
  ResourceTable& table_;
  platform::Os os_;
  // Every object `create` made for this command, a parent before its children. Objects that were
  // only referenced are not in it, so `keep` and `release` leave those alone.
  std::vector<std::shared_ptr<MenuObject>> made_;
  // The ids `keep` got from the table, so that `release` takes out these and no others.
  std::vector<std::uint32_t> kept_;
};

base::Result<std::shared_ptr<MenuObject>> lookup(const ResourceTable& table, std::uint32_t rid,
                                                 ItemKind kind) {
  auto object = table.find_as<MenuObject>(rid);
  // An object of another kind gives the same error as an unknown id, so callers can rely on the
  // kind they asked for.
  if (!object || object->kind() != kind) return base::fail(invalid_resource_id(rid));
  return object;
}

base::Result<ItemKind> read_kind(const Value& value) {
  auto name = base::json::decode<std::string>(value);
  if (!name) return std::unexpected(std::move(name.error()));
  auto kind = kind_named(*name);
  if (!kind) {
    return base::fail("unknown variant `" + *name +
                      "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, "
                      "`Icon`");
  }
  return *kind;
}

base::Result<std::shared_ptr<MenuObject>> Builder::reference(const Value& pair) const {
  // The value must already be known to be an array; both callers check that, with messages of
  // their own.
  const auto& parts = pair.as_array();
  if (parts.size() != 2) return std::unexpected(frame("a reference is [rid, kind]"));
  auto rid = base::json::decode<std::uint32_t>(parts[0]);
  if (!rid) return std::unexpected(frame(rid.error().message));
  auto kind = read_kind(parts[1]);
  if (!kind) return std::unexpected(frame(kind.error().message));
  // The kind has to match the stored object: [7, "Submenu"] is refused when 7 is a check item.
  return lookup(table_, *rid, *kind);
}

base::Result<void> Builder::predefined(const Value& item, MenuObject::Init& init) const {
  // The plain form, a name from the table. The page's own text wins over the title, so `init.text`
  // must have been read before this method runs.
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
  // "About" has to be the only member; an object with a second one is refused.
  const Value* about =
      item.is_object() && item.as_object().size() == 1 ? item.find("About") : nullptr;
  if (about == nullptr) {
    return std::unexpected(frame("`item`: expected a predefined item name or {\"About\": {...}}"));
  }
  auto info = std::make_shared<platform::AboutInfo>();
  // {"About": null} is allowed and leaves all the details empty.
  if (!about->is_null()) {
    struct Text {
      std::string_view name;
      std::string platform::AboutInfo::*field;
    };
    // Pairs each JSON name with the field it fills, so one loop reads and checks all the texts. A
    // new text field needs only a line here.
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
      auto value = member<std::string>(*about, text.name);
      if (!value) return std::unexpected(std::move(value.error()));
      if (*value) {
        auto fits = check_text(text.name, **value);
        if (!fits) return fits;
        (*info).*text.field = std::move(**value);
      }
    }
    auto authors = member<std::vector<std::string>>(*about, "authors");
    if (!authors) return std::unexpected(std::move(authors.error()));
    if (*authors) info->authors = std::move(**authors);
    if (const Value* icon = about->find("icon"); icon != nullptr && !icon->is_null()) {
      auto image = read_image_description(*icon, table_);
      if (!image) return std::unexpected(std::move(image.error()));
      info->icon = std::move(*image);
    }
  }
  init.action = StandardAction::kAbout;
  // With the name "Demo" the title is "About Demo", without a name just "About". This has to come
  // before `info` is moved into `init`.
  if (init.text.empty()) init.text = "About" + (info->name.empty() ? "" : " " + info->name);
  init.about = std::move(info);
  return {};
}

base::Result<std::shared_ptr<MenuObject>> Builder::create(ItemKind kind, const Value& options,
                                                          std::optional<Channel> handler,
                                                          std::size_t depth) {
  // `new` starts at depth 1 and added items at 2. Because `create` and `items` call each other,
  // this check also bounds the recursion for a deeply nested description.
  if (depth > kMaxMenuDepth) {
    return base::fail("the menu would be nested " + std::to_string(depth) +
                      " levels deep, the limit is " + std::to_string(kMaxMenuDepth));
  }
  // Null is let through because `new` passes a null value when the page sends no options.
  if (!options.is_null() && !options.is_object()) {
    return std::unexpected(frame("expected an object describing a menu item"));
  }
  MenuObject::Init init;
  init.kind = kind;
  auto id = member<std::string>(options, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  if (*id) {
    auto fits = check_text("id", **id);
    if (!fits) return std::unexpected(std::move(fits.error()));
    init.id = std::move(**id);
  }
  auto text = member<std::string>(options, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  if (*text) {
    auto fits = check_text("text", **text);
    if (!fits) return std::unexpected(std::move(fits.error()));
    init.text = std::move(**text);
  }
  auto enabled = member<bool>(options, "enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  // An item that does not say otherwise is enabled, and below, unchecked.
  init.enabled = enabled->value_or(true);
  auto checked = member<bool>(options, "checked");
  if (!checked) return std::unexpected(std::move(checked.error()));
  init.checked = checked->value_or(false);
  auto accelerator = member<std::string>(options, "accelerator");
  if (!accelerator) return std::unexpected(std::move(accelerator.error()));
  // For a menu or submenu the accelerator must still be a string, but is otherwise ignored.
  if (*accelerator && kind != ItemKind::kMenu && kind != ItemKind::kSubmenu) {
    auto key = menu_key(**accelerator, os_);
    if (!key) return std::unexpected(frame(key.error().message));
    init.accelerator = std::move(*key);
  }
  if (const Value* icon = options.find("icon"); icon != nullptr && !icon->is_null()) {
    auto image = read_image_description(*icon, table_);
    if (!image) return std::unexpected(std::move(image.error()));
    init.icon = std::move(*image);
  }
  // Comes after the text was read, because `predefined` fills in a title only where the text is
  // still empty.
  if (kind == ItemKind::kPredefined) {
    const Value* item = options.find("item");
    if (item == nullptr) return std::unexpected(frame("missing field `item`"));
    auto done = predefined(*item, init);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  // A handler passed by the caller wins over the one in the description. Menus and predefined
  // items do not take one from their description at all.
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
  // Only containers look at "items"; on another kind the member is ignored. The children are all
  // made before the first is inserted, so a bad description never leaves this menu half filled.
  if (object->is_container()) {
    if (const Value* list = options.find("items"); list != nullptr && !list->is_null()) {
      auto children = items(*list, depth + 1);
      if (!children) return std::unexpected(std::move(children.error()));
      auto inserted = object->insert(0, std::move(*children));
      if (!inserted) return std::unexpected(base::Error(menu_error(inserted.error())));
    }
  }
  return object;
}

base::Result<std::vector<std::shared_ptr<MenuObject>>> Builder::items(const Value& list,
                                                                      std::size_t depth) {
  if (!list.is_array()) return std::unexpected(frame("`items`: expected an array"));
  // Checked before the first element is read, so an oversized list creates nothing. The limit
  // applies to this one list; nested lists are counted on their own.
  if (list.as_array().size() > kMaxMenuEntries) {
    return base::fail(
        menu_error(base::Error("the menu would hold " + std::to_string(list.as_array().size()) +
                               " entries, the limit is " + std::to_string(kMaxMenuEntries))));
  }
  std::vector<std::shared_ptr<MenuObject>> out;
  for (const Value& element : list.as_array()) {
    // A list may mix both forms: an array refers to an existing object as [rid, kind], an object
    // describes a new one.
    if (element.is_array()) {
      auto found = reference(element);
      if (!found) return std::unexpected(std::move(found.error()));
      out.push_back(std::move(*found));
      continue;
    }
    if (!element.is_object()) return std::unexpected(frame("expected an item description"));
    // The kind follows from the members present, and the first match wins: {"text": "Open"} is a
    // plain item, while one with both "checked" and "icon" is a check item. Presence alone
    // decides, so {"items": null} still makes a submenu.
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
    // The depth is passed on unchanged, since the caller already gave the depth of the children.
    // Without a handler from outside, each child reads its own.
    auto made = create(kind, element, std::nullopt, depth);
    if (!made) return std::unexpected(std::move(made.error()));
    out.push_back(std::move(*made));
  }
  return out;
}

// If the third object does not fit, the first two are taken out again, so a failed command uses up
// no room in the table.
base::Result<void> Builder::keep() {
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

void Builder::release() {
  for (std::uint32_t rid : kept_) table_.take(rid);
  // Makes a second call do nothing, so ids that were already given back are not taken out twice.
  kept_.clear();
}

}  // namespace

// The combined "command or control" modifier becomes Super where the platform uses the command key
// and Control elsewhere. The result keeps the page's own spelling next to the platform form.
// Looking up the key name relies on the parser giving only keys that the name table holds.
base::Result<MenuKey> menu_key(std::string_view text, platform::Os os) {
  const std::uint32_t command_or_control =
      platform::command_or_control_is_command(os) ? modifier::kSuper : modifier::kControl;
  auto key = parse_accelerator(text, command_or_control);
  if (!key) return std::unexpected(std::move(key.error()));
  return MenuKey{std::string(text), platform::MenuAccelerator{std::string(kKeyNames.at(key->key)),
                                                              system_mods(key->mods)}};
}

MenuFamily::MenuFamily(std::shared_ptr<PageMenus> menus, AppInfo app, platform::Os os)
    : WindowSystemFamily("menu", {}), menus_(std::move(menus)), app_(std::move(app)), os_(os) {}

bool MenuFamily::carries_out(std::string_view command) const {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

base::Result<void> MenuFamily::on_ready(Application& app) {
  if (platform::Menus* native = app.menus()) {
    // The handler owns a share of the PageMenus, so an activation can still be looked up if this
    // family is gone. A platform without menus is not an error; there is just nothing to connect.
    native->set_activation_handler([menus = menus_](std::string_view id) { menus->activate(id); });
  }
  return {};
}

namespace {

// The menus on screen that show a changed object, snapshotted off the main thread.
struct Refresh {
  // Empty when the application menu does not show the changed object. All three members hold
  // snapshots, so applying them later does not read the menu objects again.
  std::optional<platform::MenuNode> application;
  std::vector<std::pair<std::string, platform::MenuNode>> windows;
  std::vector<platform::StatusIconSpec> trays;

  // Tells callers that nothing on screen is affected and the trip to the main thread can be
  // skipped.
  bool empty() const noexcept { return !application && windows.empty() && trays.empty(); }
};

// Takes each affected menu as a whole, not just the changed item, because `apply` sets whole
// menus. One failed snapshot gives up the entire refresh before anything on screen was touched.
base::Result<Refresh> refresh_for(PageMenus& menus, const MenuObject& changed) {
  PageMenus::Shown shown = menus.showing(changed);
  Refresh refresh;
  if (shown.application) {
    auto node = (*shown.application)->snapshot();
    if (!node) return std::unexpected(std::move(node.error()));
    refresh.application = std::move(*node);
  }
  for (const auto& [window, menu] : shown.windows) {
    auto node = menu->snapshot();
    if (!node) return std::unexpected(std::move(node.error()));
    refresh.windows.emplace_back(window, std::move(*node));
  }
  for (const auto& tray : shown.trays) {
    // The callback changes nothing; the call is used only to get the current description of the
    // tray icon together with its menu.
    auto [spec, menu] = tray->change([](auto&, auto&) {});
    if (menu) {
      auto node = menu->snapshot();
      if (!node) return std::unexpected(std::move(node.error()));
      spec.menu = std::move(*node);
    }
    refresh.trays.push_back(std::move(spec));
  }
  return refresh;
}

// Needs the Application, so it runs inside the closures given to `answer_on_main_thread`. It stops
// at the first native failure, and what was set before that stays set. Where the platform has no
// menus or no status icons, that part is skipped.
base::Result<void> apply(Application& app, const Refresh& refresh) {
  platform::Menus* native = app.menus();
  if (native != nullptr) {
    if (refresh.application) {
      auto done = native->set_application_menu(*refresh.application);
      if (!done) return done;
    }
    for (const auto& [label, node] : refresh.windows) {
      // The window may have closed since the snapshot was taken; its menu is then passed over
      // without an error.
      if (platform::Window* window = app.find_window(label)) {
        auto done = native->set_window_menu(*window, &node);
        if (!done) return done;
      }
    }
  }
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
  auto refresh = refresh_for(menus, changed);
  // The object was changed before this call, and that change stays even if the refresh fails and
  // the page gets a rejection.
  if (!refresh) return responder.reject(menu_error(refresh.error()));
  if (refresh->empty()) return responder.resolve(Value(nullptr));
  // The closure owns the snapshots, because it may run after this function has returned.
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
  // Logical coordinates are multiplied by the window's scale factor once the window is known;
  // physical ones are used as they are.
  bool logical = false;
};

base::Result<PopupPlace> read_place(const Value& value) {
  const bool physical = value.is_object() && value.find("Physical") != nullptr;
  const Value* point = nullptr;
  // Exactly one member is allowed, so an object with both forms is refused. An object with some
  // other single member finds no point and fails in the same way.
  if (value.is_object() && value.as_object().size() == 1) {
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
  // {"Logical": {"x": 10, "y": 20}} gives 10, 20 and logical true.
  return PopupPlace{x->number(), y->number(), !physical};
}

}  // namespace

// Each branch must answer once and return, or hand the responder on with std::move; otherwise the
// command would run on into the setters at the end. Arguments are read before the model is
// changed, so a bad argument leaves the menus as they were.
void MenuFamily::run(Invocation& invocation) const {
  const std::string& command = invocation.command();
  CommandResponder& responder = invocation.responder;
  const ServiceContext* context = this->context();
  if (context == nullptr) return responder.reject(platform::MainThread::kLoopEnded);
  // The table belongs to the calling web view, so the ids a page sends are looked up among that
  // web view's resources.
  auto table = context->resources().webview(invocation.webview.webview_label);
  PageMenus& menus = *menus_;

  auto rid_arg = [&]() { return arg<std::uint32_t>(invocation, "rid"); };
  auto kind_arg = [&]() -> base::Result<ItemKind> {
    auto value = arg<Value>(invocation, "kind");
    if (!value) return std::unexpected(std::move(value.error()));
    auto kind = read_kind(*value);
    if (!kind) return std::unexpected(detail::args_error("kind", command, kind.error().message));
    return *kind;
  };
  // The object the command addresses by "rid" and "kind".
  auto addressed = [&](std::optional<ItemKind> fixed =
                           std::nullopt) -> base::Result<std::shared_ptr<MenuObject>> {
    auto rid = rid_arg();
    if (!rid) return std::unexpected(std::move(rid.error()));
    ItemKind kind{};
    // For commands that work on one kind only, the kind is fixed here and the page's "kind"
    // argument is not read.
    if (fixed) {
      kind = *fixed;
    } else {
      auto read = kind_arg();
      if (!read) return std::unexpected(std::move(read.error()));
      kind = *read;
    }
    return lookup(*table, *rid, kind);
  };
  // A menu or submenu under "rid", whatever kind the command names.
  auto any_menu = [&]() -> base::Result<std::shared_ptr<MenuObject>> {
    auto rid = rid_arg();
    if (!rid) return std::unexpected(std::move(rid.error()));
    auto object = table->find_as<MenuObject>(*rid);
    if (!object || !object->is_container()) return base::fail(invalid_resource_id(*rid));
    return object;
  };
  // Gives the [rid, id] pair by which the page addresses the object in later commands.
  auto pair_of = [&](const std::shared_ptr<MenuObject>& object) -> base::Result<Value> {
    auto rid = rid_for(*table, object);
    if (!rid) return std::unexpected(std::move(rid.error()));
    return Value::array({*rid, object->id()});
  };
  auto answer = [&](base::Result<Value> value) {
    if (!value) return responder.reject(value.error().message);
    responder.resolve(*value);
  };

  if (command == "new") {
    auto kind = kind_arg();
    if (!kind) return responder.reject(kind.error().message);
    auto options = optional_arg<Value>(invocation, "options");
    if (!options) return responder.reject(options.error().message);
    auto handler = optional_arg<Channel>(invocation, "handler");
    if (!handler) return responder.reject(handler.error().message);
    Builder builder(invocation, "options", *table, os_);
    // Missing options become a null value, which `create` accepts, and the new object counts as
    // level 1.
    auto object = builder.create(*kind, options->value_or(Value()), std::move(*handler), 1);
    if (!object) return responder.reject(object.error().message);
    auto kept = builder.keep();
    if (!kept) return responder.reject(kept.error().message);
    // Watched only after the table took every object, so a rejected command leaves nothing behind
    // in the PageMenus.
    for (const auto& made : builder.made()) menus.watch(made);
    return answer(pair_of(*object));
  }

  // The platform supplies the standard menu as a finished node, so no Builder is involved, and the
  // id for the answer comes from `pair_of`.
  if (command == "create_default") {
    auto object =
        MenuObject::from_node(platform::application_menu(os_, app_.name, app_.version), true);
    return answer(pair_of(object));
  }

  if (command == "append" || command == "prepend" || command == "insert") {
    auto menu = addressed();
    if (!menu) return responder.reject(menu.error().message);
    // Reading the id a second time without a check is fine, because `addressed` has already read
    // it successfully.
    if (!(*menu)->is_container()) return responder.reject(invalid_resource_id(*rid_arg()));
    // SIZE_MAX stands for the end of the menu and serves "append"; "insert" replaces it with the
    // page's own position.
    std::size_t position = command == "prepend" ? 0 : SIZE_MAX;
    if (command == "insert") {
      auto at = arg<std::uint64_t>(invocation, "position");
      if (!at) return responder.reject(at.error().message);
      position = static_cast<std::size_t>(*at);
    }
    auto list = arg<Value>(invocation, "items");
    if (!list) return responder.reject(list.error().message);
    Builder builder(invocation, "items", *table, os_);
    // The addressed menu counts as level 1, so its new items start at 2.
    auto items = builder.items(*list, 2);
    if (!items) return responder.reject(items.error().message);
    // Registering comes before inserting: if the table is full, the menu is still untouched. If
    // the insertion is refused instead, `release` takes the new objects back out of the table.
    auto kept = builder.keep();
    if (!kept) return responder.reject(kept.error().message);
    auto inserted = (*menu)->insert(position, std::move(*items));
    if (!inserted) {
      builder.release();
      return responder.reject(menu_error(inserted.error()));
    }
    for (const auto& made : builder.made()) menus.watch(made);
    return answer_after_refresh(context, menus, **menu, std::move(responder));
  }

  if (command == "remove") {
    auto menu = addressed();
    if (!menu) return responder.reject(menu.error().message);
    auto reference = arg<Value>(invocation, "item");
    if (!reference) return responder.reject(reference.error().message);
    // `reference` reads the value as an array without asking, so any other type has to be refused
    // here.
    if (!reference->is_array()) {
      return responder.reject(detail::args_error("item", command, "expected [rid, kind]").message);
    }
    Builder builder(invocation, "item", *table, os_);
    auto item = builder.reference(*reference);
    if (!item) return responder.reject(item.error().message);
    auto removed = (*menu)->remove(**item);
    if (!removed) return responder.reject(menu_error(removed.error()));
    return answer_after_refresh(context, menus, **menu, std::move(responder));
  }

  if (command == "remove_at") {
    auto menu = addressed();
    if (!menu) return responder.reject(menu.error().message);
    auto position = arg<std::uint64_t>(invocation, "position");
    if (!position) return responder.reject(position.error().message);
    auto removed = (*menu)->remove_at(static_cast<std::size_t>(*position));
    // No item at that position is not an error; the page gets null.
    if (!removed) return responder.resolve(Value(nullptr));
    // Made before the refresh, because the closure below has to carry it as the answer.
    auto triple = item_triple(*table, removed);
    if (!triple) return responder.reject(triple.error().message);
    auto refresh = refresh_for(menus, **menu);
    // Unlike in `answer_after_refresh`, a failed snapshot does not reject here: the item has
    // already left the menu, and the page still gets its triple.
    if (refresh && !refresh->empty()) {
      return answer_on_main_thread(context, std::move(responder),
                                   [refresh = std::move(*refresh), triple = std::move(*triple)](
                                       Application& app) -> base::Result<Value> {
                                     auto done = apply(app, refresh);
                                     if (!done) return base::fail(menu_error(done.error()));
                                     return triple;
                                   });
    }
    return responder.resolve(*triple);
  }

  if (command == "items" || command == "get") {
    auto menu = addressed();
    if (!menu) return responder.reject(menu.error().message);
    if (command == "get") {
      auto id = arg<std::string>(invocation, "id");
      if (!id) return responder.reject(id.error().message);
      auto found = (*menu)->find(*id);
      // An id the menu does not hold is answered with null, whereas a wrong rid was rejected
      // above.
      if (!found) return responder.resolve(Value(nullptr));
      return answer(item_triple(*table, found));
    }
    Value list = Value::array();
    for (const auto& item : (*menu)->items()) {
      auto triple = item_triple(*table, item);
      // One item that gets no triple rejects the whole list, so the page never sees a partial one.
      if (!triple) return responder.reject(triple.error().message);
      list.push_back(std::move(*triple));
    }
    return responder.resolve(list);
  }

  if (command == "popup") {
    auto menu = addressed();
    if (!menu) return responder.reject(menu.error().message);
    if (!(*menu)->is_container()) return responder.reject(invalid_resource_id(*rid_arg()));
    auto window = optional_arg<std::optional<std::string>>(invocation, "window");
    if (!window) return responder.reject(window.error().message);
    std::string label = invocation.webview.window_label;
    // The layers are the argument being present, then not null, then the string itself. Without a
    // name the menu opens in the window of the calling web view.
    if (*window && **window) label = ***window;
    auto at = optional_arg<Value>(invocation, "at");
    if (!at) return responder.reject(at.error().message);
    std::optional<PopupPlace> place;
    if (*at && !(*at)->is_null()) {
      auto read = read_place(**at);
      if (!read) {
        return responder.reject(detail::args_error("at", command, read.error().message).message);
      }
      place = *read;
    }
    // Taken before the switch to the main thread, so the popup shows the menu as it was when the
    // command ran, even if it changes in the meantime.
    auto node = (*menu)->snapshot();
    if (!node) return responder.reject(menu_error(node.error()));
    return answer_on_main_thread(
        context, std::move(responder),
        [node = std::move(*node), label, place](Application& app) -> base::Result<Value> {
          // Looked up by label only here, since the window may have closed after the command was
          // read.
          platform::Window* target = app.find_window(label);
          if (target == nullptr) return base::fail("window not found");
          platform::Menus* native = app.menus();
          if (native == nullptr)
            return base::fail(menu_error(base::Error("this desktop has no menus")));
          std::optional<platform::Position> position;
          if (place) {
            // At a scale of 2, a logical 10, 20 becomes the physical 20, 40. The casts cut off
            // fractions: 10.5 at a scale of 1.5 is 15.75 and gives 15.
            const double scale = place->logical ? target->scale_factor() : 1.0;
            position = platform::Position{static_cast<std::int32_t>(place->x * scale),
                                          static_cast<std::int32_t>(place->y * scale)};
          }
          auto shown = native->popup(*target, node, position);
          if (!shown) return base::fail(menu_error(shown.error()));
          return Value(nullptr);
        });
  }

  if (command == "set_as_app_menu") {
    auto menu = any_menu();
    if (!menu) return responder.reject(menu.error().message);
    auto node = (*menu)->snapshot();
    if (!node) return responder.reject(menu_error(node.error()));
    // The menu in place before the first replacement is the standard one; the page
    // gets it as an object of its own, to put it back.
    auto standard =
        MenuObject::from_node(platform::application_menu(os_, app_.name, app_.version), true);
    return answer_on_main_thread(
        context, std::move(responder),
        [node = std::move(*node), menu = *menu, standard = std::move(standard), table,
         menus = menus_](Application& app) -> base::Result<Value> {
          platform::Menus* native = app.menus();
          if (native == nullptr)
            return base::fail(menu_error(base::Error("this desktop has no menus")));
          // The native menu is set before the exchange, so when the platform refuses, the
          // PageMenus still names the menu that is really in place.
          auto set = native->set_application_menu(node);
          if (!set) return base::fail(menu_error(set.error()));
          std::shared_ptr<MenuObject> replaced = menus->exchange_application_menu(menu);
          // Nothing is returned when no page menu was in place before, and the standard one then
          // stands in for it.
          if (!replaced) replaced = standard;
          // The closure holds its own copy of `table`, so an id can be given out here after `run`
          // has returned.
          auto rid = rid_for(*table, replaced);
          if (!rid) return std::unexpected(std::move(rid.error()));
          return Value::array({*rid, replaced->id()});
        });
  }

  if (command == "set_as_window_menu") {
    auto menu = any_menu();
    if (!menu) return responder.reject(menu.error().message);
    auto window = optional_arg<std::optional<std::string>>(invocation, "window");
    if (!window) return responder.reject(window.error().message);
    std::string label = invocation.webview.window_label;
    if (*window && **window) label = ***window;
    auto node = (*menu)->snapshot();
    if (!node) return responder.reject(menu_error(node.error()));
    return answer_on_main_thread(
        context, std::move(responder),
        [node = std::move(*node), menu = *menu, label, table,
         menus = menus_](Application& app) -> base::Result<Value> {
          platform::Window* target = app.find_window(label);
          if (target == nullptr) return base::fail("window not found");
          platform::Menus* native = app.menus();
          if (native == nullptr)
            return base::fail(menu_error(base::Error("this desktop has no menus")));
          auto set = native->set_window_menu(*target, &node);
          if (!set) return base::fail(menu_error(set.error()));
          // Recorded only after the window took the menu. A window has no standard menu to fall
          // back on, so the first replacement is answered with null.
          std::shared_ptr<MenuObject> replaced = menus->exchange_window_menu(label, menu);
          if (!replaced) return Value(nullptr);
          auto rid = rid_for(*table, replaced);
          if (!rid) return std::unexpected(std::move(rid.error()));
          return Value::array({*rid, replaced->id()});
        });
  }

  if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
    // Only macOS gives an application a Window and a Help menu of this kind.
    auto menu = addressed(ItemKind::kSubmenu);
    // The submenu is still looked up, so a wrong id is rejected; beyond that the command changes
    // nothing and answers null.
    if (!menu) return responder.reject(menu.error().message);
    return responder.resolve(Value(nullptr));
  }

  if (command == "text" || command == "is_enabled") {
    auto object = addressed();
    if (!object) return responder.reject(object.error().message);
    return responder.resolve(command == "text" ? Value((*object)->text())
                                               : Value((*object)->enabled()));
  }

  if (command == "is_checked") {
    auto object = addressed(ItemKind::kCheck);
    if (!object) return responder.reject(object.error().message);
    return responder.resolve(Value((*object)->checked()));
  }

  // The setters: change the model, then what is on screen.
  std::shared_ptr<MenuObject> object;
  if (command == "set_checked") {
    auto found = addressed(ItemKind::kCheck);
    if (!found) return responder.reject(found.error().message);
    auto checked = arg<bool>(invocation, "checked");
    if (!checked) return responder.reject(checked.error().message);
    (*found)->set_checked(*checked);
    object = std::move(*found);
  } else {
    auto found = addressed();
    if (!found) return responder.reject(found.error().message);
    object = std::move(*found);
    if (command == "set_text") {
      auto text = arg<std::string>(invocation, "text");
      if (!text) return responder.reject(text.error().message);
      // Checked before the object is touched, so a refused text leaves the old one in place.
      auto fits = check_text("text", *text);
      if (!fits) return responder.reject(fits.error().message);
      object->set_text(std::move(*text));
    } else if (command == "set_enabled") {
      auto enabled = arg<bool>(invocation, "enabled");
      if (!enabled) return responder.reject(enabled.error().message);
      object->set_enabled(*enabled);
    } else if (command == "set_accelerator") {
      auto text = optional_arg<std::optional<std::string>>(invocation, "accelerator");
      if (!text) return responder.reject(text.error().message);
      std::optional<MenuKey> key;
      // An absent or null accelerator leaves `key` empty, and setting the empty key removes the
      // current one. A text that does not parse is rejected before the object changes.
      if (*text && **text) {
        auto parsed = menu_key(***text, os_);
        if (!parsed) {
          return responder.reject(
              detail::args_error("accelerator", command, parsed.error().message).message);
        }
        key = std::move(*parsed);
      }
      object->set_accelerator(std::move(key));
    } else if (command == "set_icon") {
      auto icon = optional_arg<Value>(invocation, "icon");
      if (!icon) return responder.reject(icon.error().message);
      // Stays empty when the icon is absent or null, which takes the current icon away.
      platform::SharedImage image;
      if (*icon && !(*icon)->is_null()) {
        auto read = read_image_description(**icon, *table);
        if (!read) return responder.reject(read.error().message);
        image = std::move(*read);
      }
      object->set_icon(std::move(image));
    }
  }
  // The model already holds the new value here; the page gets its answer once the shown menus
  // match, or at once when none shows the object.
  answer_after_refresh(context, menus, *object, std::move(responder));
}

}  // namespace kelvora::bridge
