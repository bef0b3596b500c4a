#include "bridge/permissions.h"

#include <algorithm>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/image_family.h"
#include "bridge/menu_family.h"
#include "bridge/resources_family.h"
#include "bridge/tray_family.h"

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
    {"core:app",
     "app_hide app_show bridge_version bundle_type default_window_icon "
     "fetch_data_store_identifiers identifier name register_listener remove_data_store "
     "remove_listener set_app_theme set_dock_visibility version",
     "allow-version allow-name allow-bridge-version allow-identifier allow-bundle-type "
     "allow-register-listener allow-remove-listener"},
    {"core:event", "emit emit_to listen unlisten",
     "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
     "allow-extname allow-basename allow-is-absolute"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
     "internal_toggle_devtools print reparent set_webview_auto_resize "
     "set_webview_background_color set_webview_focus set_webview_position set_webview_size "
     "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size "
     "allow-internal-toggle-devtools"},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy "
     "get_all_windows hide inner_position inner_size internal_toggle_maximize "
     "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
     "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
     "maximize minimize monitor_from_point outer_position outer_size primary_monitor "
     "request_user_attention scale_factor set_always_on_bottom set_always_on_top "
     "set_background_color set_badge_count set_badge_label set_closable "
     "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
     "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable "
     "set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable "
     "set_min_size set_minimizable set_overlay_icon set_position set_progress_bar "
     "set_resizable set_shadow set_simple_fullscreen set_size set_size_constraints "
     "set_skip_taskbar set_theme set_title set_title_bar_style set_visible_on_all_workspaces "
     "show start_dragging start_resize_dragging theme title toggle_maximize unmaximize "
     "unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
     "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
     "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
     "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
     "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
     "allow-is-always-on-top allow-internal-toggle-maximize"},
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
    {"core:image", [] { return command_words(ImageFamily::commands()); }},
    {"core:menu", [] { return command_words(MenuFamily::commands()); }},
    {"core:resources", [] { return command_words(ResourcesFamily::commands()); }},
    {"core:tray", [] { return command_words(TrayFamily::commands()); }},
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
