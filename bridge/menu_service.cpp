#include "bridge/menu_service.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/menu_reader.h"
#include "bridge/menu_refresh.h"
#include "bridge/page_image.h"
#include "platform/application_menu.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;

}  // namespace

MenuService::MenuService(std::shared_ptr<PageMenus> menus, AppInfo app, platform::Os os)
    : TableService("menu"), menus_(std::move(menus)), app_(std::move(app)), os_(os) {}

std::span<const Command<MenuService>> MenuService::commands() noexcept {
  using F = MenuService;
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

base::Result<void> MenuService::on_ready(Application& app) {
  if (platform::Menus* native = app.menus()) {
    native->set_activation_handler([menus = menus_](std::string_view id) { menus->activate(id); });
  }
  return {};
}

namespace {

base::Result<ItemKind> kind_arg(const Invocation& invocation) {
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
  const ItemKind kind = fixed ? *fixed : KELVORA_TRY(kind_arg(invocation));
  return lookup(table, rid, kind);
}

// The addressed object, which must be a menu or submenu.
base::Result<std::shared_ptr<MenuObject>> addressed_menu(const Invocation& invocation,
                                                         const ResourceTable& table) {
  auto menu = KELVORA_TRY(addressed(invocation, table));
  if (!menu->is_container())
    return base::fail(invalid_resource_id(*arg<std::uint32_t>(invocation, "rid")));
  return menu;
}

// A menu or submenu under "rid", whatever kind the command names.
base::Result<std::shared_ptr<MenuObject>> any_menu(const Invocation& invocation,
                                                   const ResourceTable& table) {
  auto rid = KELVORA_TRY(arg<std::uint32_t>(invocation, "rid"));
  auto object = table.find_as<MenuObject>(rid);
  if (!object || !object->is_container()) return base::fail(invalid_resource_id(rid));
  return object;
}

base::Result<Value> pair_of(ResourceTable& table, const std::shared_ptr<MenuObject>& object) {
  auto rid = KELVORA_TRY(rid_for(table, object));
  return Value::array({rid, object->id()});
}

// The window a command names in "window", the caller's own when absent or null.
base::Result<std::string> window_arg(const Invocation& invocation) {
  auto window = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, "window"));
  if (window && *window) return **window;
  return invocation.web_view.window_label;
}

base::Result<platform::Menus*> native_menus(Application& app) {
  platform::Menus* native = app.menus();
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

base::Result<MenuService::Scope> MenuService::scope(const Invocation& invocation) const {
  const ServiceContext* context = KELVORA_TRY(running_context());
  return Scope{.context = context,
               .table = context->resources().web_view(invocation.web_view.web_view_label)};
}

MenuService::Done MenuService::create(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto kind = KELVORA_TRY(kind_arg(invocation));
  auto options = KELVORA_TRY(optional_arg<Value>(invocation, "options"));
  auto handler = KELVORA_TRY(optional_arg<Channel>(invocation, "handler"));
  MenuReader builder(invocation, "options", *table, os_);
  auto object = KELVORA_TRY(builder.create(kind, options.value_or(Value()), std::move(handler), 1));
  KELVORA_TRY(builder.keep());
  for (const auto& made : builder.made()) menus_->watch(made);
  invocation.responder.resolve(KELVORA_TRY(pair_of(*table, object)));
  return {};
}

MenuService::Done MenuService::create_default(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto object =
      MenuObject::from_node(platform::application_menu(os_, app_.name, app_.version), true);
  invocation.responder.resolve(KELVORA_TRY(pair_of(*table, object)));
  return {};
}

MenuService::Done MenuService::append(Invocation& invocation) const {
  return add_items(invocation, SIZE_MAX);
}

MenuService::Done MenuService::prepend(Invocation& invocation) const {
  return add_items(invocation, 0);
}

MenuService::Done MenuService::insert(Invocation& invocation) const {
  // The addressed menu's errors come before the position's.
  auto [context, table] = KELVORA_TRY(scope(invocation));
  KELVORA_TRY(addressed_menu(invocation, *table));
  auto at = KELVORA_TRY(arg<std::uint64_t>(invocation, "position"));
  return add_items(invocation, static_cast<std::size_t>(at));
}

MenuService::Done MenuService::add_items(Invocation& invocation, std::size_t position) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed_menu(invocation, *table));
  auto list = KELVORA_TRY(arg<Value>(invocation, "items"));
  MenuReader builder(invocation, "items", *table, os_);
  auto items = KELVORA_TRY(builder.items(list, 2));
  KELVORA_TRY(builder.keep());
  auto inserted = menu->insert(position, std::move(items));
  if (!inserted) {
    builder.release();
    return base::fail(menu_error(inserted.error()));
  }
  for (const auto& made : builder.made()) menus_->watch(made);
  answer_after_refresh(context, *menus_, *menu, std::move(invocation.responder));
  return {};
}

MenuService::Done MenuService::remove(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto reference = KELVORA_TRY(arg<Value>(invocation, "item"));
  if (!reference.is_array()) {
    return std::unexpected(
        detail::args_error("item", invocation.command(), "expected [rid, kind]"));
  }
  MenuReader builder(invocation, "item", *table, os_);
  auto item = KELVORA_TRY(builder.reference(reference));
  KELVORA_TRY(as_menu_failure(menu->remove(*item)));
  answer_after_refresh(context, *menus_, *menu, std::move(invocation.responder));
  return {};
}

MenuService::Done MenuService::remove_at(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto position = KELVORA_TRY(arg<std::uint64_t>(invocation, "position"));
  auto removed = menu->remove_at(static_cast<std::size_t>(position));
  if (!removed) {
    invocation.responder.resolve(Value(nullptr));
    return {};
  }
  auto triple = KELVORA_TRY(item_triple(*table, removed));
  auto refresh = refresh_for(*menus_, *menu);
  if (!refresh || refresh->empty()) {
    invocation.responder.resolve(triple);
    return {};
  }
  answer_on_main_thread(context, std::move(invocation.responder),
                        [refresh = std::move(*refresh),
                         triple = std::move(triple)](Application& app) -> base::Result<Value> {
                          KELVORA_TRY(as_menu_failure(apply_refresh(app, refresh)));
                          return triple;
                        });
  return {};
}

MenuService::Done MenuService::items(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  Value list = Value::array();
  for (const auto& item : menu->items()) list.push_back(KELVORA_TRY(item_triple(*table, item)));
  invocation.responder.resolve(list);
  return {};
}

MenuService::Done MenuService::get(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed(invocation, *table));
  auto id = KELVORA_TRY(arg<std::string>(invocation, "id"));
  auto found = menu->find(id);
  invocation.responder.resolve(found ? KELVORA_TRY(item_triple(*table, found)) : Value(nullptr));
  return {};
}

MenuService::Done MenuService::popup(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto menu = KELVORA_TRY(addressed_menu(invocation, *table));
  auto label = KELVORA_TRY(window_arg(invocation));
  auto at = KELVORA_TRY(optional_arg<Value>(invocation, "at"));
  std::optional<PopupPlace> place;
  if (at && !at->is_null()) {
    auto read = read_popup_place(*at);
    if (!read) {
      return std::unexpected(detail::args_error("at", invocation.command(), read.error().message));
    }
    place = *read;
  }
  auto node = KELVORA_TRY(snapshot_of(*menu));
  answer_on_main_thread(
      context, std::move(invocation.responder),
      [node = std::move(node), label, place](Application& app) -> base::Result<Value> {
        platform::Window* target = app.find_window(label);
        if (target == nullptr) return base::fail("window not found");
        platform::Menus* native = KELVORA_TRY(native_menus(app));
        std::optional<platform::Position> position;
        if (place) {
          const double scale = place->logical ? target->scale_factor() : 1.0;
          position = platform::Position{.x = static_cast<std::int32_t>(place->x * scale),
                                        .y = static_cast<std::int32_t>(place->y * scale)};
        }
        KELVORA_TRY(as_menu_failure(native->popup(*target, node, position)));
        return Value(nullptr);
      });
  return {};
}

MenuService::Done MenuService::set_as_app_menu(Invocation& invocation) const {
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
                          KELVORA_TRY(as_menu_failure(native->set_application_menu(node)));
                          std::shared_ptr<MenuObject> replaced =
                              menus->exchange_application_menu(menu);
                          if (!replaced) replaced = standard;
                          return pair_of(*table, replaced);
                        });
  return {};
}

MenuService::Done MenuService::set_as_window_menu(Invocation& invocation) const {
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
                          KELVORA_TRY(as_menu_failure(native->set_window_menu(*target, &node)));
                          std::shared_ptr<MenuObject> replaced =
                              menus->exchange_window_menu(label, menu);
                          if (!replaced) return Value(nullptr);
                          return pair_of(*table, replaced);
                        });
  return {};
}

MenuService::Done MenuService::set_as_macos_menu(Invocation& invocation) const {
  // Only macOS gives an application a Window and a Help menu of this kind.
  auto [context, table] = KELVORA_TRY(scope(invocation));
  KELVORA_TRY(addressed(invocation, *table, ItemKind::kSubmenu));
  invocation.responder.resolve(Value(nullptr));
  return {};
}

MenuService::Done MenuService::text(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  invocation.responder.resolve(Value(KELVORA_TRY(addressed(invocation, *table))->text()));
  return {};
}

MenuService::Done MenuService::is_enabled(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  invocation.responder.resolve(Value(KELVORA_TRY(addressed(invocation, *table))->enabled()));
  return {};
}

MenuService::Done MenuService::is_checked(Invocation& invocation) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto object = KELVORA_TRY(addressed(invocation, *table, ItemKind::kCheck));
  invocation.responder.resolve(Value(object->checked()));
  return {};
}

// The setters: change the model, then what is on screen.

MenuService::Done MenuService::change(Invocation& invocation, std::optional<ItemKind> kind,
                                      const Change& apply) const {
  auto [context, table] = KELVORA_TRY(scope(invocation));
  auto object = KELVORA_TRY(addressed(invocation, *table, kind));
  KELVORA_TRY(apply(*object, *table));
  answer_after_refresh(context, *menus_, *object, std::move(invocation.responder));
  return {};
}

MenuService::Done MenuService::set_checked(Invocation& invocation) const {
  return change(invocation, ItemKind::kCheck, [&](MenuObject& object, ResourceTable&) -> Done {
    object.set_checked(KELVORA_TRY(arg<bool>(invocation, "checked")));
    return {};
  });
}

MenuService::Done MenuService::set_text(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    auto text = KELVORA_TRY(arg<std::string>(invocation, "text"));
    KELVORA_TRY(check_text("text", text));
    object.set_text(std::move(text));
    return {};
  });
}

MenuService::Done MenuService::set_enabled(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    object.set_enabled(KELVORA_TRY(arg<bool>(invocation, "enabled")));
    return {};
  });
}

MenuService::Done MenuService::set_accelerator(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable&) -> Done {
    auto text = KELVORA_TRY(optional_arg<std::optional<std::string>>(invocation, "accelerator"));
    std::optional<MenuKey> key;
    if (text && *text) {
      auto parsed = menu_key(**text, os_);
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

MenuService::Done MenuService::set_icon(Invocation& invocation) const {
  return change(invocation, std::nullopt, [&](MenuObject& object, ResourceTable& table) -> Done {
    auto icon = KELVORA_TRY(optional_arg<Value>(invocation, "icon"));
    platform::SharedImage image;
    if (icon && !icon->is_null()) image = KELVORA_TRY(read_image_description(*icon, table));
    object.set_icon(std::move(image));
    return {};
  });
}

}  // namespace kelvora::bridge
