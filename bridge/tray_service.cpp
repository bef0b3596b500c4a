/*
 * Carries out a page's commands on status icons: arguments are read and checked on the calling
 * thread, then a task on the main thread touches the status area and answers. An icon is known in
 * three places that have to agree: the status area and `PageMenus` by its text id, the
 * application's resource table by number. `create` fills all three and undoes the earlier steps
 * when a later one fails. Setters find the icon by number, change the spec its `TrayObject` keeps
 * and send that spec out whole, while lookup and removal go by text id.
 */
#include "bridge/tray_service.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/option_record.h"
#include "bridge/page_image.h"

namespace kelvora::bridge {

namespace {

// The options of a new icon.
struct TrayOptions {
  // Missing and empty mean the same: `create` then generates an id.
  std::optional<std::string> id;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  // Checked, then left unused: the pixels travel over D-Bus, not through files.
  std::optional<std::string> temp_dir_path;
  std::optional<bool> icon_as_template;
  std::optional<bool> menu_on_left_click;
  // The newer name of `menuOnLeftClick`; it wins when both are given.
  std::optional<bool> show_menu_on_left_click;
  // Stays raw JSON because reading it needs the calling page's resource table, which only `create`
  // has at hand.
  std::optional<base::json::Value> icon;
  // Raw as well: a `[rid, kind]` pair that `menu_reference` resolves.
  std::optional<base::json::Value> menu;
};

}  // namespace
}  // namespace kelvora::bridge

namespace kelvora::base::json {

// A specialization has to stand in a namespace that encloses its template, so `bridge` is closed
// before it and reopened after it.
template <>
struct Record<bridge::TrayOptions> {
  using T = bridge::TrayOptions;
  // The strings are the keys pages send, so changing one changes what a page must write; the
  // member names can change freely.
  static constexpr auto kFields = std::make_tuple(
      field("id", &T::id), field("tooltip", &T::tooltip), field("title", &T::title),
      field("tempDirPath", &T::temp_dir_path), field("iconAsTemplate", &T::icon_as_template),
      field("menuOnLeftClick", &T::menu_on_left_click),
      field("showMenuOnLeftClick", &T::show_menu_on_left_click), field("icon", &T::icon),
      field("menu", &T::menu));
};

}  // namespace kelvora::base::json

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::StatusIconSpec;

// Tags a position or a size with its unit, as in `{"Physical": {...}}`.
Value physical(Value inner) {
  Value out = Value::object();
  out.set("Physical", std::move(inner));
  return out;
}

std::string_view button_name(platform::PointerButton button) {
  switch (button) {
    case platform::PointerButton::kLeft:
      return "Left";
    case platform::PointerButton::kRight:
      return "Right";
    case platform::PointerButton::kMiddle:
      return "Middle";
  }
  // Reached only by a value outside the enumerators above; such a button counts as the left one.
  return "Left";
}

// Both tests are needed: a no-break space is white space but not ignorable, while a zero width
// space (U+200B) is ignorable but not white space.
bool is_edge_filler(UChar32 c) {
  return u_isUWhiteSpace(c) != 0 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

// Code points of `id` between the leading and trailing blanks (white space and
// invisible characters), case-folded; invalid UTF-8 stands for itself.
std::u32string id_key(std::string_view id) {
  std::u32string points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  // `U8_NEXT` counts in signed 32-bit indices, so the length is capped to fit; bytes beyond the
  // cap do not enter the key.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(id.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves `i` past the whole sequence, which is why the loop header has no increment, and sets
    // `c` negative when the sequence is ill-formed.
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes become U+FFFD, so ids that differ only in such bytes can share a key. The
    // folding is one code point to one: `A` becomes `a`, but `ß` does not become `ss`.
    points.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : u_foldCase(c, U_FOLD_CASE_DEFAULT)));
  }
  auto filler = [](char32_t c) { return is_edge_filler(static_cast<UChar32>(c)); };
  auto first = std::ranges::find_if_not(points, filler);
  // The backward search stops at `first`, so an id made of blanks alone gives an empty range and
  // an empty key instead of running past the start. ` Main ` gives `main`; blanks inside the id
  // stay.
  auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), filler).base();
  return {first, last};
}

}  // namespace

// A page's icon whose id differs from one of the shell's own only in case or in
// blanks around it would pass for it in the status area.
bool poses_as_shell_icon(std::string_view id, const std::vector<std::string>& shell_ids) {
  // With a shell icon `main`, the ids `MAIN` and ` main ` match, while `main2` and `ma in` do not.
  const std::u32string key = id_key(id);
  return std::ranges::any_of(shell_ids,
                             [&key](const std::string& own) { return id_key(own) == key; });
}

namespace {

// Resolves a page's `[rid, kind]` pair in `table`, which the callers take from the calling web
// view, so a page can only name menus listed there.
base::Result<std::shared_ptr<MenuObject>> menu_reference(const Value& value,
                                                         const ResourceTable& table) {
  if (!value.is_array() || value.as_array().size() != 2) {
    return base::fail("expected a menu as [rid, kind]");
  }
  auto rid = KELVORA_TRY(base::json::decode<std::uint32_t>(value.as_array()[0]));
  auto kind = KELVORA_TRY(base::json::decode<std::string>(value.as_array()[1]));
  auto menu = table.find_as<MenuObject>(rid);
  // An unknown number, a kind that does not match and an entry that cannot hold others all get the
  // same error. The null test has to come first, since the other two use the object.
  if (!menu || kind_name(menu->kind()) != kind || !menu->is_container()) {
    return base::fail(invalid_resource_id(rid));
  }
  return menu;
}

// A text argument, "" for null; checked for what a text may hold.
base::Result<std::string> text_or_empty(const Invocation& invocation, std::string_view key) {
  // There are two layers of optional, for an argument that is missing and for one that is null;
  // both end as the empty text.
  auto value = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, key));
  std::string text = value && *value ? **value : std::string();
  KELVORA_TRY(check_text(key, text));
  return text;
}

// Shows `spec` with `menu` (snapshotted here) on the main thread, then answers null.
void show(const ServiceContext* context, CommandResponder responder, StatusIconSpec spec,
          const std::shared_ptr<MenuObject>& menu) {
  if (menu) {
    auto node = menu->snapshot();
    // Nothing is returned from here, so the failure goes through the responder, which must be used
    // before it is moved into the task below.
    if (!node) return responder.reject(menu_error(node.error()));
    spec.menu = std::move(*node);
  }
  // The task owns its copy of the spec and moves it out when it runs, so it can run only once.
  answer_on_main_thread(
      context, std::move(responder),
      [spec = std::move(spec)](Application& app) mutable -> base::Result<Value> {
        platform::StatusIcons* icons = app.status_icons();
        if (icons == nullptr) {
          return base::fail(tray_error(base::Error("this desktop has no status area")));
        }
        auto done = icons->update(std::move(spec));
        if (!done) return base::fail(tray_error(done.error()));
        return Value(nullptr);
      });
}

// `get_by_id` and `remove_by_id`, on the main thread: every icon in the status area
// counts, the shell's own too.
base::Result<Value> by_id(Application& app, const std::string& id, bool remove, PageMenus& menus,
                          ResourceTable& trays) {
  platform::StatusIcons* icons = app.status_icons();
  // Without a status area there is nothing to find or remove, which is a plain null answer here,
  // whereas `show` reports it as an error.
  if (icons == nullptr) return Value(nullptr);
  const std::vector<std::string> ids = icons->ids();
  // Ids are compared exactly here; folding and trimming matter only when a new icon is made.
  const bool exists = std::ranges::find(ids, id) != ids.end();
  std::shared_ptr<TrayObject> tray = menus.tray(id);
  // The status area and the registry are handled separately, because an icon of the shell that no
  // page has asked for has no `TrayObject`. An unknown id also answers null, so removing twice is
  // no error.
  if (remove) {
    if (exists) icons->remove(id);
    if (tray) {
      // The loop runs until the table has no number left for the object, even if it was listed
      // more than once. The local `tray` keeps the object alive meanwhile.
      menus.forget_tray(id);
      while (auto rid = trays.id_of(tray.get())) trays.take(*rid);
    }
    return Value(nullptr);
  }
  if (!exists) return Value(nullptr);
  if (!tray) {
    // The shell's own icon: known to pages from now on, by this id.
    StatusIconSpec known_spec;
    known_spec.id = id;
    // Holds the id alone, without a menu. The last argument is false where `create` passes true:
    // the icon is not page-made, so `page_tray` turns setters away from it.
    tray = std::make_shared<TrayObject>(std::move(known_spec), nullptr, false);
    KELVORA_TRY(menus.add_tray(tray));
  }
  return Value(KELVORA_TRY(rid_for(trays, tray)));
}

}  // namespace

Value tray_event_json(const platform::StatusIconEvent& event) {
  using Kind = platform::StatusIconEvent::Kind;
  Value out = Value::object();
  std::string_view type = "Click";
  switch (event.kind) {
    case Kind::kClick:
      type = "Click";
      break;
    case Kind::kDoubleClick:
      type = "DoubleClick";
      break;
    case Kind::kEnter:
      type = "Enter";
      break;
    case Kind::kMove:
      type = "Move";
      break;
    case Kind::kLeave:
      type = "Leave";
      break;
  }
  out.set("type", type);
  out.set("id", event.icon_id);
  out.set("position", pointer_json(event.pointer));
  Value rect = Value::object();
  rect.set("position", physical(position_json(event.icon_rect.position)));
  rect.set("size", physical(size_json(event.icon_rect.size)));
  out.set("rect", std::move(rect));
  // A right button released gives `Click` with `Right` and `Up`; a double click names the button
  // but no state, and enter, move and leave carry neither.
  if (event.kind == Kind::kClick || event.kind == Kind::kDoubleClick) {
    out.set("button", button_name(event.button));
  }
  if (event.kind == Kind::kClick) {
    out.set("buttonState", event.state == platform::PointerButtonState::kUp ? "Up" : "Down");
  }
  return out;
}

std::span<const Command<TrayService>> TrayService::commands() noexcept {
  using F = TrayService;
  // Static storage keeps the returned span valid after the call. The names are what pages send.
  static constexpr Command<F> kTable[] = {
      {"new", &F::create},
      {"get_by_id", &F::get_by_id},
      {"remove_by_id", &F::remove_by_id},
      {"set_icon", &F::set_icon},
      {"set_menu", &F::set_menu},
      {"set_tooltip", &F::set_tooltip},
      {"set_title", &F::set_title},
      {"set_visible", &F::set_visible},
      {"set_temp_dir_path", &F::set_temp_dir_path},
      {"set_icon_as_template", &F::set_icon_as_template},
      {"set_show_menu_on_left_click", &F::set_show_menu_on_left_click},
  };
  return kTable;
}

// Failures up to the handoff return as errors, with the responder still in the invocation; from
// then on the task answers through the responder.
TrayService::Done TrayService::create(Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  ResourceTable& trays = context->resources().application();
  // The menu and image numbers in the options are looked up in the calling web view's table, while
  // the new icon itself is entered in the application's.
  auto own = context->resources().web_view(invocation.web_view.web_view_label);
  auto options_arg = KELVORA_TRY(optional_arg<Value>(invocation, "options"));
  auto handler = KELVORA_TRY(optional_arg<Channel>(invocation, "handler"));
  const Value options = options_arg.value_or(Value::object());
  auto bad = [&](const std::string& message) -> Done {
    return std::unexpected(detail::args_error("options", invocation.command(), message));
  };
  if (!options.is_null() && !options.is_object()) return bad("expected an object");

  auto given = read_options<TrayOptions>(options);
  if (!given) {
    // The tray's words name the type wanted, not the value that came.
    const std::string& message = given.error().message;
    // Keeps the text from the last `expected ` on: `got 5, expected a string` becomes `expected a
    // string`. A message without that word stays whole, since `substr` would throw on `npos`.
    const std::size_t wanted = message.rfind("expected ");
    return bad("`" + std::string(given.error().field) +
               "`: " + (wanted == std::string::npos ? message : message.substr(wanted)));
  }
  // Pointers to the optionals avoid copies, so `*text` is the optional and `**text` its string.
  // This has to run before the values are moved into the spec.
  for (const auto& [key, text] :
       {std::pair{"id", &given->id}, std::pair{"tooltip", &given->tooltip},
        std::pair{"title", &given->title}, std::pair{"tempDirPath", &given->temp_dir_path}}) {
    if (*text) KELVORA_TRY(check_text(key, **text));
  }
  platform::SharedImage image;
  if (given->icon) image = KELVORA_TRY(read_image_description(*given->icon, *own));
  // For the left click, `menuOnLeftClick` false alone gives false, true together with
  // `showMenuOnLeftClick` false also gives false, and neither gives true.
  StatusIconSpec spec{
      .id = std::move(given->id).value_or(std::string()),
      .image = std::move(image),
      .template_image = given->icon_as_template.value_or(false),
      .menu = std::nullopt,
      .menu_on_left_click =
          given->show_menu_on_left_click.value_or(given->menu_on_left_click.value_or(true)),
      .title = std::move(given->title).value_or(std::string()),
      .tooltip = std::move(given->tooltip).value_or(std::string()),
      .visible = true,
      .page_made = true,
  };
  std::shared_ptr<MenuObject> menu;
  if (given->menu) menu = KELVORA_TRY(menu_reference(*given->menu, *own));
  // Comes before the copy below, so that the kept spec and the shown one carry the same id.
  if (spec.id.empty()) spec.id = platform::generated_status_icon_id();
  // The `TrayObject` keeps the spec beside the live menu, while the status area gets this copy
  // with a snapshot of that menu.
  StatusIconSpec shown = spec;
  if (menu) {
    auto node = menu->snapshot();
    if (!node) return base::fail(menu_error(node.error()));
    shown.menu = std::move(*node);
  }
  auto tray = std::make_shared<TrayObject>(std::move(spec), menu, true);
  // The registry knows the id before the icon exists, so each failure inside the task below has to
  // call `forget_tray`. An error here returns with nothing to undo.
  KELVORA_TRY(menus_->add_tray(tray));

  platform::StatusIconHandlers handlers;
  if (handler) {
    handlers.on_event = [channel = std::move(*handler)](const platform::StatusIconEvent& event) {
      channel.send(tray_event_json(event));
    };
  }
  // Menu choices go to `PageMenus` whether or not the page gave a handler; the captured pointer
  // keeps it alive as long as the status area holds the handlers.
  handlers.on_menu = [menus = menus_](std::string_view id) { menus->activate(id); };
  // Runs after `create` may have returned, so it owns what it captures except `trays`, which must
  // outlive the task.
  answer_on_main_thread(context, std::move(invocation.responder),
                        [shown = std::move(shown), handlers = std::move(handlers), tray,
                         menus = menus_, &trays](Application& app) mutable -> base::Result<Value> {
                          // Copied out because `shown` is moved into `add`, and the id is still
                          // needed for undoing and for the answer.
                          const std::string id = shown.id;
                          platform::StatusIcons* icons = app.status_icons();
                          base::Result<void> added;
                          std::vector<std::string> shell_ids;
                          if (icons != nullptr) {
                            for (std::string& known : icons->ids()) {
                              // An icon counts as the shell's when it has no `TrayObject` or one
                              // that is not page-made, as `by_id` creates. The new id itself is
                              // left out, since the exact comparison below deals with it.
                              const auto made = menus->tray(known);
                              if (known != id && !(made && made->page_made()))
                                shell_ids.push_back(known);
                            }
                          }
                          // Next to a shell icon `main`, a new `main` is reported as taken and
                          // `Main` as the application's own. Two page icons `a` and `A` may
                          // coexist, because only shell ids are compared with folding.
                          if (icons == nullptr) {
                            added = base::fail("this desktop has no status area");
                          } else if (std::ranges::count(icons->ids(), id) != 0) {
                            added = base::fail("the id `" + id + "` is taken");
                          } else if (poses_as_shell_icon(id, shell_ids)) {
                            added = base::fail("the id `" + id + "` is the application's own");
                          } else {
                            added = icons->add(std::move(shown), std::move(handlers));
                          }
                          if (!added) {
                            menus->forget_tray(id);
                            return base::fail(tray_error(added.error()));
                          }
                          auto rid = trays.add(tray);
                          // The number is given out last, so a failure here takes the icon back
                          // out of both other places. `icons` cannot be null at this point, as
                          // that case has already returned.
                          if (!rid) {
                            icons->remove(id);
                            menus->forget_tray(id);
                            return std::unexpected(std::move(rid.error()));
                          }
                          // The page gets the id along with the number because it may have been
                          // generated.
                          return Value::array({*rid, id});
                        });
  return {};
}

TrayService::Done TrayService::get_by_id(Invocation& invocation) const {
  return find_by_id(invocation, false);
}

TrayService::Done TrayService::remove_by_id(Invocation& invocation) const {
  return find_by_id(invocation, true);
}

TrayService::Done TrayService::find_by_id(Invocation& invocation, bool remove) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  ResourceTable& trays = context->resources().application();
  auto id = KELVORA_TRY(arg<std::string>(invocation, "id"));
  answer_on_main_thread(context, std::move(invocation.responder),
                        [id = std::move(id), remove, menus = menus_, &trays](Application& app) {
                          return by_id(app, id, remove, *menus, trays);
                        });
  return {};
}

base::Result<std::shared_ptr<TrayObject>> TrayService::page_tray(
    const Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  auto tray = context->resources().application().find_as<TrayObject>(rid);
  if (!tray) return base::fail(invalid_resource_id(rid));
  // The shell's icons can have numbers too, through `get_by_id`; a page may hold such a number but
  // not change the icon with it.
  if (!tray->page_made()) {
    return base::fail(
        tray_error(base::Error("the icon `" + tray->id() + "` is the application's own")));
  }
  return tray;
}

TrayService::Done TrayService::change_and_show(Invocation& invocation,
                                               const std::shared_ptr<TrayObject>& tray,
                                               const Change& change) const {
  // The setters' lambdas capture their locals by reference, so `change` must run within this call
  // and not be kept.
  auto [spec, menu] = tray->change(change);
  // Even a new tooltip sends the whole spec with a fresh snapshot of the menu. A failure in `show`
  // reaches the page through the responder, not through the return value.
  show(context(), std::move(invocation.responder), std::move(spec), menu);
  return {};
}

TrayService::Done TrayService::set_icon(Invocation& invocation) const {
  auto tray = KELVORA_TRY(page_tray(invocation));
  auto icon = KELVORA_TRY(optional_arg<Value>(invocation, "icon"));
  platform::SharedImage image;
  // Null or a missing argument leaves the image empty, which clears the icon's picture.
  if (icon && !icon->is_null()) {
    auto own = context()->resources().web_view(invocation.web_view.web_view_label);
    image = KELVORA_TRY(read_image_description(*icon, *own));
  }
  return change_and_show(invocation, tray,
                         [&](StatusIconSpec& spec, auto&) { spec.image = image; });
}

TrayService::Done TrayService::set_menu(Invocation& invocation) const {
  auto tray = KELVORA_TRY(page_tray(invocation));
  auto reference = KELVORA_TRY(optional_arg<Value>(invocation, "menu"));
  std::shared_ptr<MenuObject> new_menu;
  // Null or a missing argument leaves `new_menu` empty, which detaches the current menu.
  if (reference && !reference->is_null()) {
    auto own = context()->resources().web_view(invocation.web_view.web_view_label);
    new_menu = KELVORA_TRY(menu_reference(*reference, *own));
  }
  return change_and_show(invocation, tray, [&](StatusIconSpec&, std::shared_ptr<MenuObject>& menu) {
    menu = new_menu;
  });
}

TrayService::Done TrayService::set_text(Invocation& invocation, std::string_view key,
                                        std::string StatusIconSpec::*field) const {
  auto tray = KELVORA_TRY(page_tray(invocation));
  auto text = KELVORA_TRY(text_or_empty(invocation, key));
  // A null `field` means a text that is checked but not kept. No task is started then, so the
  // answer has to be given here.
  if (field == nullptr) {
    invocation.responder.resolve(Value(nullptr));
    return {};
  }
  return change_and_show(invocation, tray,
                         [&](StatusIconSpec& spec, auto&) { spec.*field = text; });
}

TrayService::Done TrayService::set_tooltip(Invocation& invocation) const {
  return set_text(invocation, "tooltip", &StatusIconSpec::tooltip);
}

TrayService::Done TrayService::set_title(Invocation& invocation) const {
  return set_text(invocation, "title", &StatusIconSpec::title);
}

TrayService::Done TrayService::set_temp_dir_path(Invocation& invocation) const {
  // The icon's pixels travel to the status area over D-Bus, not through files.
  return set_text(invocation, "path", nullptr);
}

TrayService::Done TrayService::set_flag(Invocation& invocation, std::string_view key,
                                        bool StatusIconSpec::*field) const {
  auto tray = KELVORA_TRY(page_tray(invocation));
  // Unlike the texts, the image and the menu, a flag has no value to fall back on, so leaving it
  // out is an error.
  const bool on = KELVORA_TRY(arg<bool>(invocation, key));
  return change_and_show(invocation, tray, [&](StatusIconSpec& spec, auto&) { spec.*field = on; });
}

TrayService::Done TrayService::set_visible(Invocation& invocation) const {
  // Hiding changes only the spec: the icon keeps its number and id and can be shown again.
  return set_flag(invocation, "visible", &StatusIconSpec::visible);
}

TrayService::Done TrayService::set_icon_as_template(Invocation& invocation) const {
  // The setters' keys are not those of the options: `asTemplate` here is `iconAsTemplate` in
  // `new`, and `onLeft` below is `showMenuOnLeftClick`.
  return set_flag(invocation, "asTemplate", &StatusIconSpec::template_image);
}

TrayService::Done TrayService::set_show_menu_on_left_click(Invocation& invocation) const {
  return set_flag(invocation, "onLeft", &StatusIconSpec::menu_on_left_click);
}

}  // namespace kelvora::bridge
