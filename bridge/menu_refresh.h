#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "bridge/invocation.h"
#include "bridge/page_menus.h"
#include "bridge/service_context.h"
#include "platform/application.h"
#include "platform/menus.h"
#include "platform/status_icons.h"

namespace kelvora::bridge {

// The menus on screen that show a changed object, snapshotted off the main thread.
struct Refresh {
  std::optional<platform::MenuNode> application;
  std::vector<std::pair<std::string, platform::MenuNode>> windows;
  std::vector<platform::StatusIconSpec> trays;

  bool empty() const noexcept { return !application && windows.empty() && trays.empty(); }
};

// What must be shown anew once `changed` changed.
base::Result<Refresh> refresh_for(PageMenus& menus, const MenuObject& changed);

// Puts the snapshots on screen; on the main thread.
base::Result<void> apply_refresh(platform::Application& app, const Refresh& refresh);

// Answers null once the menus on screen show the change.
void answer_after_refresh(const ServiceContext* context, PageMenus& menus,
                          const MenuObject& changed, CommandResponder responder);

}  // namespace kelvora::bridge
