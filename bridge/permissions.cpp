/*
 * Builds the sorted catalogue of permission keys and the application's single capability, both
 * from constants held in the program. The catalogue joins keys written out by hand with keys whose
 * lists come from command tables, reached through function pointers, first the bridge's and then
 * the caller's. Its entries are views, so the text behind them must outlive it, while the
 * capability owns copies of its strings.
 */
#include "bridge/permissions.h"

#include <algorithm>
#include <vector>

#include "bridge/app_service.h"
#include "bridge/command_table.h"
#include "bridge/event_service.h"
#include "bridge/image_service.h"
#include "bridge/menu_service.h"
#include "bridge/path_service.h"
#include "bridge/resources_service.h"
#include "bridge/tray_service.h"
#include "bridge/web_view_service.h"
#include "bridge/window_service.h"

namespace kelvora::bridge {

// Edits a copy, so `download_and_install` comes out as `download-and-install`, the spelling that
// follows `allow-` in the updater's default set.
std::string permission_command_name(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

// `core:window` gives `window`, while `log` and the bare `core`, which has no colon, come back
// unchanged. The result is a view into the argument and must not outlive its text.
std::string_view key_service(std::string_view key) {
  return key.starts_with("core:") ? key.substr(5) : key;
}

namespace {

// Every key with the commands that have an allow-/deny- permission each, and the
// members of its default set in their stored order. Lists are separated by spaces.
// The keys of services with a command table are read from their tables.
constexpr PermissionKey kListedKeys[] = {
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default "
     "core:app:default core:image:default core:resources:default core:menu:default "
     "core:tray:default"},
    {"log", "log", "allow-log"},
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

constexpr TableKey kTableKeys[] = {
    {"core:app", &table_words<AppService>},
    {"core:event", &table_words<EventService>},
    {"core:image", &table_words<ImageService>},
    {"core:menu", &table_words<MenuService>},
    {"core:path", &table_words<PathService>},
    {"core:resources", &table_words<ResourcesService>},
    {"core:tray", &table_words<TrayService>},
    {"core:webview", &table_words<WebViewService>},
    {"core:window", &table_words<WindowService>},
};

}  // namespace

// Keys are not merged: one that appears both here and in `more` ends up as two entries.
std::vector<PermissionKey> build_catalogue(std::span<const TableKey> more) {
  std::vector<PermissionKey> keys(std::begin(kListedKeys), std::end(kListedKeys));
  for (std::span<const TableKey> tables : {std::span<const TableKey>(kTableKeys), more}) {
    for (const TableKey& table : tables) {
      const CommandWords& words = table.words();
      keys.push_back({table.key, words.commands, words.defaults});
    }
  }
  // Plain string order puts `core` ahead of `core:app`, since a prefix sorts first.
  std::ranges::sort(keys, {}, &PermissionKey::key);
  return keys;
}

// Web view patterns and remote URLs stay empty, so the grant names only windows and local pages.
Capability application_capability() {
  Capability capability;
  capability.local = true;
  capability.windows.assign(std::begin(kCapabilityWindows), std::end(kCapabilityWindows));
  capability.permissions.assign(std::begin(kCapabilityPermissions),
                                std::end(kCapabilityPermissions));
  return capability;
}

}  // namespace kelvora::bridge
