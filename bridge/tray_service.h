#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "bridge/command_table.h"
#include "bridge/page_menus.h"
#include "platform/status_icons.h"

namespace kelvora::bridge {

// The `tray` service: status-bar icons a page makes, kept in the application's table;
// pointer events on them go to the page's channel. Icons change on the main thread.
class TrayService final : public TableService<TrayService> {
 public:
  explicit TrayService(std::shared_ptr<PageMenus> menus)
      : TableService("tray"), menus_(std::move(menus)) {}

  static std::span<const Command<TrayService>> commands() noexcept;

 private:
  using Done = base::Result<void>;
  Done create(Invocation& invocation) const;
  Done get_by_id(Invocation& invocation) const;
  Done remove_by_id(Invocation& invocation) const;
  Done set_icon(Invocation& invocation) const;
  Done set_menu(Invocation& invocation) const;
  Done set_tooltip(Invocation& invocation) const;
  Done set_title(Invocation& invocation) const;
  Done set_visible(Invocation& invocation) const;
  Done set_temp_dir_path(Invocation& invocation) const;
  Done set_icon_as_template(Invocation& invocation) const;
  Done set_show_menu_on_left_click(Invocation& invocation) const;

  // `get_by_id` and `remove_by_id`: the icon of that id, looked up on the main thread.
  Done find_by_id(Invocation& invocation, bool remove) const;
  // The page's own icon under "rid", which the setters change.
  base::Result<std::shared_ptr<TrayObject>> page_tray(const Invocation& invocation) const;
  // Changes the icon under "rid" with `change` and shows it.
  using Change = std::function<void(platform::StatusIconSpec&, std::shared_ptr<MenuObject>&)>;
  Done change_and_show(Invocation& invocation, const std::shared_ptr<TrayObject>& tray,
                       const Change& change) const;
  // A setter of one text, "" for null.
  Done set_text(Invocation& invocation, std::string_view key,
                std::string platform::StatusIconSpec::*field) const;
  // A setter of one flag.
  Done set_flag(Invocation& invocation, std::string_view key,
                bool platform::StatusIconSpec::*field) const;

  std::shared_ptr<PageMenus> menus_;
};

// Whether a page's icon id equals one of `shell_ids` once blanks around it are
// trimmed and case is folded.
bool poses_as_shell_icon(std::string_view id, const std::vector<std::string>& shell_ids);

// A pointer event as the page's channel gets it.
base::json::Value tray_event_json(const platform::StatusIconEvent& event);

}  // namespace kelvora::bridge
