#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "bridge/page_menus.h"
#include "bridge/window_command.h"
#include "platform/status_icons.h"

namespace kelvora::bridge {

// The `tray` family: status-bar icons a page makes, kept in the application's table;
// pointer events on them go to the page's channel. Icons change on the main thread.
class TrayFamily final : public WindowSystemFamily {
 public:
  explicit TrayFamily(std::shared_ptr<PageMenus> menus)
      : WindowSystemFamily("tray", {}), menus_(std::move(menus)) {}

 private:
  bool carries_out(std::string_view command) const override;
  void run(Invocation& invocation) const override;

  std::shared_ptr<PageMenus> menus_;
};

// Whether a page's icon id equals one of `shell_ids` once blanks around it are
// trimmed and case is folded.
bool poses_as_shell_icon(std::string_view id, const std::vector<std::string>& shell_ids);

// A pointer event as the page's channel gets it.
base::json::Value tray_event_json(const platform::StatusIconEvent& event);

}  // namespace kelvora::bridge
