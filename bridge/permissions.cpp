#include "bridge/permissions.h"

#include <algorithm>
#include <vector>

#include "bridge/app_family.h"
#include "bridge/command_table.h"
#include "bridge/image_family.h"
#include "bridge/menu_family.h"
#include "bridge/path_family.h"
#include "bridge/resources_family.h"
#include "bridge/tray_family.h"
#include "bridge/webview_family.h"
#include "bridge/window_family.h"

namespace kelvora::bridge {

namespace {

// Every key with the commands that have an allow-/deny- permission each, and the
// members of its default set in their stored order. Lists are separated by spaces.
// The keys of families with a command table are read from their tables.
constexpr PermissionKey kListedKeys[] = {
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default "
     "core:app:default core:image:default core:resources:default core:menu:default "
     "core:tray:default"},
    {"core:event", "emit emit_to listen unlisten",
     "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"deep-link", "get_current is_registered register unregister", "allow-get-current"},
    {"global-shortcut", "is_registered register register_all unregister unregister_all", ""},
    {"log", "log", "allow-log"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show",
     "allow-is-permission-granted allow-request-permission allow-notify "
     "allow-register-action-types allow-register-listener allow-cancel allow-get-pending "
     "allow-remove-active allow-get-active allow-check-permissions allow-show allow-batch "
     "allow-list-channels allow-delete-channel allow-create-channel allow-permission-state"},
    {"updater", "check download download_and_install install",
     "allow-check allow-download allow-install allow-download-and-install"},
};

// The application's one grant: local pages in the window `main`.
constexpr std::string_view kCapabilityPermissions[] = {
    "core:default",
    "notification:default",
    "notification:allow-is-permission-granted",
    "notification:allow-request-permission",
    "notification:allow-notify",
    "deep-link:default",
    "global-shortcut:allow-register",
    "global-shortcut:allow-unregister",
    "global-shortcut:allow-is-registered",
};

constexpr std::string_view kCapabilityWindows[] = {"main"};

struct TableKey {
  std::string_view key;
  CommandWords (*words)();
};

constexpr TableKey kTableKeys[] = {
    {"core:app", [] { return command_words(AppFamily::commands()); }},
    {"core:image", [] { return command_words(ImageFamily::commands()); }},
    {"core:menu", [] { return command_words(MenuFamily::commands()); }},
    {"core:path", [] { return command_words(PathFamily::commands()); }},
    {"core:resources", [] { return command_words(ResourcesFamily::commands()); }},
    {"core:tray", [] { return command_words(TrayFamily::commands()); }},
    {"core:webview", [] { return command_words(WebViewFamily::commands()); }},
    {"core:window", [] { return command_words(WindowFamily::commands()); }},
};

std::vector<PermissionKey> build_catalogue() {
  static const std::vector<CommandWords> words = [] {
    std::vector<CommandWords> out;
    for (const TableKey& table : kTableKeys) out.push_back(table.words());
    return out;
  }();
  std::vector<PermissionKey> keys(std::begin(kListedKeys), std::end(kListedKeys));
  for (std::size_t i = 0; i < std::size(kTableKeys); ++i) {
    keys.push_back({kTableKeys[i].key, words[i].commands, words[i].defaults});
  }
  std::ranges::sort(keys, {}, &PermissionKey::key);
  return keys;
}

}  // namespace

std::span<const PermissionKey> permission_catalogue() noexcept {
  static const std::vector<PermissionKey> catalogue = build_catalogue();
  return catalogue;
}

Capability application_capability() {
  Capability capability;
  capability.local = true;
  capability.windows.assign(std::begin(kCapabilityWindows), std::end(kCapabilityWindows));
  capability.permissions.assign(std::begin(kCapabilityPermissions),
                                std::end(kCapabilityPermissions));
  return capability;
}

}  // namespace kelvora::bridge
