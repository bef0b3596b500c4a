/*
 * Carries out page commands on status-area icons. Arguments are checked first, then a
 * StatusIconSpec is built or changed and handed to the main thread, which touches the status area
 * and gives the answer. A page's icon is recorded in three places: the platform's status icons,
 * the tray list in the page menus and the application-wide resource table. Creation and removal
 * must keep these three in step. Icons are addressed through the shared application table, while
 * the menus and images they use come from the calling web view's own table.
 */
#include "bridge/tray_family.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/page_image.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;
using platform::StatusIconSpec;

// Must match the branches of run(), whose final else treats a name it has not compared as
// set_show_menu_on_left_click; a name added only here would be read as that command.
constexpr std::array<std::string_view, 11> kCommands = {"new",
                                                        "get_by_id",
                                                        "remove_by_id",
                                                        "set_icon",
                                                        "set_menu",
                                                        "set_tooltip",
                                                        "set_title",
                                                        "set_visible",
                                                        "set_temp_dir_path",
                                                        "set_icon_as_template",
                                                        "set_show_menu_on_left_click"};

// Wraps a position or size under a key that names its unit, giving {"Physical": {...}}.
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
  return "Left";
}

// White space alone would miss characters such as the zero width space U+200B, which counts as
// default-ignorable but not as white space.
bool is_edge_filler(UChar32 c) {
  return u_isUWhiteSpace(c) != 0 || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

// Code points of `id` between the leading and trailing blanks (white space and
// invisible characters), case-folded; invalid UTF-8 stands for itself.
std::u32string id_key(std::string_view id) {
  std::u32string points;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  // The ICU macro below indexes with a 32-bit signed integer, so the length is capped at INT32_MAX
  // and later bytes do not enter the key.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(id.size(), INT32_MAX));
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances i past at least one byte, so the loop ends on malformed input too; a malformed
    // sequence yields a negative c, which is stored as U+FFFD.
    U8_NEXT(bytes, i, length, c);
    points.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : u_foldCase(c, U_FOLD_CASE_DEFAULT)));
  }
  auto filler = [](char32_t c) { return is_edge_filler(static_cast<UChar32>(c)); };
  auto first = std::ranges::find_if_not(points, filler);
  // The backward search stops at first, so an id made of blanks alone gives an empty key rather
  // than a reversed range. " App " becomes "app".
  auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), filler).base();
  return {first, last};
}

}  // namespace

// A page's icon whose id differs from one of the shell's own only in case or in
// blanks around it would pass for it in the status area.
bool poses_as_shell_icon(std::string_view id, const std::vector<std::string>& shell_ids) {
  // Whole keys are compared, so " Mail" matches a shell icon "mail" but "mail2" does not.
  const std::u32string key = id_key(id);
  return std::ranges::any_of(shell_ids,
                             [&key](const std::string& own) { return id_key(own) == key; });
}

namespace {

base::Result<std::shared_ptr<MenuObject>> menu_reference(const Value& value,
                                                         const ResourceTable& table) {
  if (!value.is_array() || value.as_array().size() != 2) {
    return base::fail("expected a menu as [rid, kind]");
  }
  auto rid = base::json::decode<std::uint32_t>(value.as_array()[0]);
  if (!rid) return std::unexpected(std::move(rid.error()));
  auto kind = base::json::decode<std::string>(value.as_array()[1]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // An unknown id, a kind that differs from the object's and a menu object that is no container
  // all get the same invalid-id error.
  auto menu = table.find_as<MenuObject>(*rid);
  if (!menu || kind_name(menu->kind()) != *kind || !menu->is_container()) {
    return base::fail(invalid_resource_id(*rid));
  }
  return menu;
}

// Shows `spec` with `menu` (snapshotted here) on the main thread, then answers null.
void show(const ServiceContext* context, CommandResponder responder, StatusIconSpec spec,
          const std::shared_ptr<MenuObject>& menu) {
  // A failed snapshot answers here and returns before anything is posted; otherwise the responder
  // moves into the main-thread step, so only one of the two paths answers.
  if (menu) {
    auto node = menu->snapshot();
    if (!node) return responder.reject(menu_error(node.error()));
    spec.menu = std::move(*node);
  }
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
  // Without a status area both commands answer null instead of failing.
  if (icons == nullptr) return Value(nullptr);
  const std::vector<std::string> ids = icons->ids();
  const bool exists = std::ranges::find(ids, id) != ids.end();
  std::shared_ptr<TrayObject> tray = menus.tray(id);
  // Removal answers null whether or not the id was known. The visible icon and the page's record
  // are dropped independently, since either may exist without the other.
  if (remove) {
    if (exists) icons->remove(id);
    if (tray) {
      // The local pointer keeps the tray alive after it is forgotten, so its address can still be
      // looked up. The loop takes every table id that refers to it, until none is left.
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
    // The false marks the icon as not made by a page, which is what makes run() refuse to change
    // it later through its rid.
    tray = std::make_shared<TrayObject>(std::move(known_spec), nullptr, false);
    auto known = menus.add_tray(tray);
    if (!known) return std::unexpected(std::move(known.error()));
  }
  auto rid = rid_for(trays, tray);
  if (!rid) return std::unexpected(std::move(rid.error()));
  return Value(*rid);
}

}  // namespace

// Builds the message sent to a page's handler. Type, id, position and rect are always set; button
// is added for clicks and double clicks, and buttonState for single clicks only. A left press
// gives type Click, button Left and buttonState Down.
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
  if (event.kind == Kind::kClick || event.kind == Kind::kDoubleClick) {
    out.set("button", button_name(event.button));
  }
  if (event.kind == Kind::kClick) {
    out.set("buttonState", event.state == platform::PointerButtonState::kUp ? "Up" : "Down");
  }
  return out;
}

bool TrayFamily::carries_out(std::string_view command) const {
  return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
}

// Handles three shapes of command. "new" builds an icon from options, the two by_id commands look
// one up by its string id, and the rest take a rid and change one property of a page-made icon.
// Each failed check rejects and returns at once, so the responder is used once on each path.
void TrayFamily::run(Invocation& invocation) const {
  const std::string& command = invocation.command();
  CommandResponder& responder = invocation.responder;
  const ServiceContext* context = this->context();
  if (context == nullptr) return responder.reject(platform::MainThread::kLoopEnded);
  // Shared by the web views, so a rid for a tray is not bound to the page that made it. The
  // main-thread steps below capture this table by reference, so it must outlive them.
  ResourceTable& trays = context->resources().application();
  auto own = context->resources().webview(invocation.webview.webview_label);

  if (command == "new") {
    auto options_arg = optional_arg<Value>(invocation, "options");
    if (!options_arg) return responder.reject(options_arg.error().message);
    auto handler = optional_arg<Channel>(invocation, "handler");
    if (!handler) return responder.reject(handler.error().message);
    const Value options = options_arg->value_or(Value::object());
    // Gives errors the common argument wording, for example: invalid args `options` for command
    // `new`: expected an object.
    auto bad = [&](const std::string& message) {
      responder.reject(detail::args_error("options", command, message).message);
    };
    if (!options.is_null() && !options.is_object()) return bad("expected an object");

    StatusIconSpec spec;
    spec.menu_on_left_click = true;
    spec.page_made = true;
    std::shared_ptr<MenuObject> menu;
    // Absent and null keys are skipped. tempDirPath is checked like the others but stored nowhere.
    for (std::string_view key : {"id", "tooltip", "title", "tempDirPath"}) {
      const Value* value = options.find(key);
      if (value == nullptr || value->is_null()) continue;
      if (!value->is_string()) return bad("`" + std::string(key) + "`: expected a string");
      auto fits = check_text(key, value->as_string());
      if (!fits) return responder.reject(fits.error().message);
      if (key == "id") spec.id = value->as_string();
      if (key == "tooltip") spec.tooltip = value->as_string();
      if (key == "title") spec.title = value->as_string();
    }
    // Both menu keys write the same field, in this order, so showMenuOnLeftClick wins when both
    // are given: menuOnLeftClick true with showMenuOnLeftClick false leaves it false. With
    // neither, the true set above stays.
    for (std::string_view key : {"iconAsTemplate", "menuOnLeftClick", "showMenuOnLeftClick"}) {
      const Value* value = options.find(key);
      if (value == nullptr || value->is_null()) continue;
      if (!value->is_bool()) return bad("`" + std::string(key) + "`: expected a boolean");
      if (key == "iconAsTemplate") {
        spec.template_image = value->as_bool();
      } else {
        spec.menu_on_left_click = value->as_bool();
      }
    }
    if (const Value* icon = options.find("icon"); icon != nullptr && !icon->is_null()) {
      auto image = read_image_description(*icon, *own);
      if (!image) return responder.reject(image.error().message);
      spec.image = std::move(*image);
    }
    if (const Value* reference = options.find("menu");
        reference != nullptr && !reference->is_null()) {
      auto found = menu_reference(*reference, *own);
      if (!found) return responder.reject(found.error().message);
      menu = std::move(*found);
    }
    // Covers a missing id as well as an empty one. It has to come before the copy below, so that
    // the tray object and the shown icon carry the same id.
    if (spec.id.empty()) spec.id = platform::generated_status_icon_id();
    // The tray object keeps the spec and the live menu apart, while the copy that is shown gets a
    // snapshot of the menu. Later changes can then take a new snapshot from the live menu.
    StatusIconSpec shown = spec;
    if (menu) {
      auto node = menu->snapshot();
      if (!node) return responder.reject(menu_error(node.error()));
      shown.menu = std::move(*node);
    }
    auto tray = std::make_shared<TrayObject>(std::move(spec), menu, true);
    // Recorded before the icon is shown, so each failure in the main-thread step has to forget the
    // tray again.
    auto counted = menus_->add_tray(tray);
    if (!counted) return responder.reject(counted.error().message);

    platform::StatusIconHandlers handlers;
    // Without a handler argument on_event stays empty and no icon events are sent to the page;
    // menu choices are still delivered through on_menu.
    if (*handler) {
      handlers.on_event = [channel = std::move(**handler)](const platform::StatusIconEvent& event) {
        channel.send(tray_event_json(event));
      };
    }
    handlers.on_menu = [menus = menus_](std::string_view id) { menus->activate(id); };
    return answer_on_main_thread(
        context, std::move(responder),
        [shown = std::move(shown), handlers = std::move(handlers), tray, menus = menus_,
         &trays](Application& app) mutable -> base::Result<Value> {
          // Copied out because shown is moved into add() below, while the id is still needed for
          // undoing a failure and for the answer.
          const std::string id = shown.id;
          platform::StatusIcons* icons = app.status_icons();
          base::Result<void> added;
          std::vector<std::string> shell_ids;
          if (icons != nullptr) {
            for (std::string& known : icons->ids()) {
              // An icon counts as the shell's when no tray is recorded for it or when its record,
              // made by get_by_id, says no page made it. The requested id itself is left out, so
              // an exact match is reported as taken by the next test.
              const auto made = menus->tray(known);
              if (known != id && !(made && made->page_made())) shell_ids.push_back(known);
            }
          }
          // The order matters: the null test guards the use of icons in the later branches, and
          // the exact match comes before the look-alike test so that each gets its own message.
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
          // The rid is given out only after the icon is in the status area. If the table refuses
          // it, the icon and the record are both undone, leaving no icon that the page has no rid
          // for.
          auto rid = trays.add(tray);
          if (!rid) {
            icons->remove(id);
            menus->forget_tray(id);
            return std::unexpected(std::move(rid.error()));
          }
          // The id is returned along with the rid because it may have been generated above; a page
          // that asked for "mail" gets, say, [7, "mail"].
          return Value::array({*rid, id});
        });
  }

  if (command == "get_by_id" || command == "remove_by_id") {
    auto id = arg<std::string>(invocation, "id");
    if (!id) return responder.reject(id.error().message);
    // The lambda carries the id and a flag by value, since command is only a reference into the
    // invocation.
    return answer_on_main_thread(
        context, std::move(responder),
        [id = std::move(*id), remove = command == "remove_by_id", menus = menus_,
         &trays](Application& app) { return by_id(app, id, remove, *menus, trays); });
  }

  auto rid = arg<std::uint32_t>(invocation, "rid");
  if (!rid) return responder.reject(rid.error().message);
  auto tray = trays.find_as<TrayObject>(*rid);
  if (!tray) return responder.reject(invalid_resource_id(*rid));
  // Pages can obtain a rid for a shell icon through get_by_id, so the refusal has to be made here,
  // before any change is read.
  if (!tray->page_made()) {
    return responder.reject(
        tray_error(base::Error("the icon `" + tray->id() + "` is the application's own")));
  }

  // Reads the command's one argument into what the icon shows.
  std::shared_ptr<MenuObject> new_menu;
  // Declared outside the branches because the change lambdas for icon and menu refer to these by
  // reference and are called only at the end of the function.
  platform::SharedImage new_image;
  // A missing argument and an explicit null both become empty text, so set_title with null clears
  // the title.
  auto string_or_null = [&](std::string_view key) -> base::Result<std::string> {
    auto value = optional_arg<std::optional<std::string>>(invocation, key);
    if (!value) return std::unexpected(std::move(value.error()));
    std::string text = *value && **value ? ***value : std::string();
    auto fits = check_text(key, text);
    if (!fits) return std::unexpected(std::move(fits.error()));
    return text;
  };
  // Each branch only validates and describes its change; nothing is applied until the end, so a
  // rejected argument leaves the tray as it was.
  std::function<void(StatusIconSpec&, std::shared_ptr<MenuObject>&)> change;
  if (command == "set_icon") {
    auto icon = optional_arg<Value>(invocation, "icon");
    if (!icon) return responder.reject(icon.error().message);
    if (*icon && !(*icon)->is_null()) {
      auto image = read_image_description(**icon, *own);
      if (!image) return responder.reject(image.error().message);
      new_image = std::move(*image);
    }
    // With a missing or null icon new_image is still empty, and this clears the image.
    change = [&](StatusIconSpec& spec, auto&) { spec.image = new_image; };
  } else if (command == "set_menu") {
    auto reference = optional_arg<Value>(invocation, "menu");
    if (!reference) return responder.reject(reference.error().message);
    if (*reference && !(*reference)->is_null()) {
      auto found = menu_reference(**reference, *own);
      if (!found) return responder.reject(found.error().message);
      new_menu = std::move(*found);
    }
    // A missing or null menu leaves new_menu null, which detaches the current one.
    change = [&](StatusIconSpec&, std::shared_ptr<MenuObject>& menu) { menu = new_menu; };
  } else if (command == "set_tooltip" || command == "set_title") {
    const bool tooltip = command == "set_tooltip";
    auto text = string_or_null(tooltip ? "tooltip" : "title");
    if (!text) return responder.reject(text.error().message);
    change = [tooltip, text = std::move(*text)](StatusIconSpec& spec, auto&) {
      (tooltip ? spec.tooltip : spec.title) = text;
    };
  } else if (command == "set_temp_dir_path") {
    // The icon's pixels travel to the status area over D-Bus, not through files.
    auto path = string_or_null("path");
    // The path is checked and then dropped: the command resolves here without changing the tray or
    // the status area.
    if (!path) return responder.reject(path.error().message);
    return responder.resolve(Value(nullptr));
  } else {
    // The three boolean commands differ only in the argument's name: set_visible reads visible,
    // set_icon_as_template reads asTemplate and the remaining one reads onLeft. Unlike the text
    // arguments, the flag is required.
    const std::string_view key = command == "set_visible"            ? "visible"
                                 : command == "set_icon_as_template" ? "asTemplate"
                                                                     : "onLeft";
    auto flag = arg<bool>(invocation, key);
    if (!flag) return responder.reject(flag.error().message);
    change = [key, on = *flag](StatusIconSpec& spec, auto&) {
      if (key == "visible") {
        spec.visible = on;
      } else if (key == "asTemplate") {
        spec.template_image = on;
      } else {
        spec.menu_on_left_click = on;
      }
    };
  }
  // The change is applied to the tray's stored state, and the resulting spec is sent whole, with a
  // fresh menu snapshot, even when a single property changed.
  auto [spec, menu] = tray->change(change);
  show(context, std::move(responder), std::move(spec), menu);
}

}  // namespace kelvora::bridge
