#include "bridge/menu_refresh.h"

#include <utility>

#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;

}  // namespace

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
    auto [spec, menu] = tray->change([](auto&, auto&) {});
    if (menu) spec.menu = KELVORA_TRY(menu->snapshot());
    refresh.trays.push_back(std::move(spec));
  }
  return refresh;
}

base::Result<void> apply_refresh(Application& app, const Refresh& refresh) {
  platform::Menus* native = app.menus();
  if (native != nullptr) {
    if (refresh.application) {
      KELVORA_TRY(native->set_application_menu(*refresh.application));
    }
    for (const auto& [label, node] : refresh.windows) {
      if (platform::Window* window = app.find_window(label)) {
        KELVORA_TRY(native->set_window_menu(*window, &node));
      }
    }
  }
  if (platform::StatusIcons* icons = app.status_icons()) {
    for (const auto& spec : refresh.trays) {
      KELVORA_TRY(icons->update(spec));
    }
  }
  return {};
}

void answer_after_refresh(const ServiceContext* context, PageMenus& menus,
                          const MenuObject& changed, CommandResponder responder) {
  auto refresh = refresh_for(menus, changed);
  if (!refresh) return responder.reject(menu_error(refresh.error()));
  if (refresh->empty()) return responder.resolve(Value(nullptr));
  answer_on_main_thread(context, std::move(responder),
                        [refresh = std::move(*refresh)](Application& app) -> base::Result<Value> {
                          auto done = apply_refresh(app, refresh);
                          if (!done) return base::fail(menu_error(done.error()));
                          return Value(nullptr);
                        });
}

}  // namespace kelvora::bridge
