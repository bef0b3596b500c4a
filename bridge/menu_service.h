#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/app_service.h"
#include "bridge/command_table.h"
#include "bridge/menu_reader.h"
#include "bridge/page_menus.h"
#include "bridge/window_command.h"
#include "platform/application.h"
#include "platform/os_name.h"

namespace kelvora::bridge {

// The `menu` service: menus and items a page builds, kept in the calling web view's
// table, shown as context menus, a window's menubar or the application menu. The
// model changes on the task pool; the window system is changed on the main thread.
class MenuService final : public TableService<MenuService>, public platform::LifecycleObserver {
 public:
  MenuService(std::shared_ptr<PageMenus> menus, AppInfo app, platform::Os os);

  static std::span<const Command<MenuService>> commands() noexcept;

  // Activations of items in the menus the shell shows reach the pages' channels.
  base::Result<void> on_ready(platform::Application& app) override;

 private:
  using Done = base::Result<void>;
  Done create(Invocation& invocation) const;
  Done create_default(Invocation& invocation) const;
  Done append(Invocation& invocation) const;
  Done prepend(Invocation& invocation) const;
  Done insert(Invocation& invocation) const;
  Done remove(Invocation& invocation) const;
  Done remove_at(Invocation& invocation) const;
  Done items(Invocation& invocation) const;
  Done get(Invocation& invocation) const;
  Done popup(Invocation& invocation) const;
  Done set_as_app_menu(Invocation& invocation) const;
  Done set_as_window_menu(Invocation& invocation) const;
  Done set_as_macos_menu(Invocation& invocation) const;
  Done text(Invocation& invocation) const;
  Done set_text(Invocation& invocation) const;
  Done is_enabled(Invocation& invocation) const;
  Done set_enabled(Invocation& invocation) const;
  Done set_accelerator(Invocation& invocation) const;
  Done is_checked(Invocation& invocation) const;
  Done set_checked(Invocation& invocation) const;
  Done set_icon(Invocation& invocation) const;

  // What every command works in: the context and the calling web view's table.
  struct Scope {
    const ServiceContext* context;
    std::shared_ptr<ResourceTable> table;
  };
  base::Result<Scope> scope(const Invocation& invocation) const;
  // The setters' common road: the addressed object (of `kind` when given) changed by
  // `apply`, then the menus on screen that show it.
  using Change = std::function<Done(MenuObject& object, ResourceTable& table)>;
  Done change(Invocation& invocation, std::optional<ItemKind> kind, const Change& apply) const;
  // Puts freshly read items into the addressed menu at `position`.
  Done add_items(Invocation& invocation, std::size_t position) const;

  std::shared_ptr<PageMenus> menus_;
  AppInfo app_;
  platform::Os os_;
};

}  // namespace kelvora::bridge
