#include "services/permission_catalogue.h"

#include <vector>

#include "bridge/command_table.h"
#include "services/deep_link_service.h"
#include "services/global_shortcut_service.h"
#include "services/notification_service.h"

namespace kelvora::services {

namespace {

constexpr bridge::TableKey kServiceKeys[] = {
    {"deep-link", &bridge::table_words<DeepLinkService>},
    {"global-shortcut", &bridge::table_words<GlobalShortcutService>},
    {"notification", &bridge::table_words<NotificationService>},
};

}  // namespace

std::span<const bridge::PermissionKey> permission_catalogue() noexcept {
  static const std::vector<bridge::PermissionKey> catalogue = bridge::build_catalogue(kServiceKeys);
  return catalogue;
}

}  // namespace kelvora::services
