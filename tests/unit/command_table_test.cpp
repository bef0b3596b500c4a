/*
 * Checks the command tables that services declare: how a row leads to a handler, where the command
 * runs, which argument carries bytes, and which words the permission catalogue gets. A small
 * service with varied rows is called first, and its answers are collected through the invocation's
 * responder. The same rows are then turned into word lists without creating a service. The last
 * test compares the lists of the application's catalogue word for word, so adding, renaming or
 * reordering a row behind them needs a matching change here.
 */
#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/permissions.h"
#include "services/permission_catalogue.h"
#include "tests/support/command_calls.h"

namespace kelvora::bridge {
namespace {

using testing::call_service;

// A service with a row of each kind the table knows.
class SampleService final : public TableService<SampleService> {
 public:
  // The name given here is the one that appears in the text sent back for a refused command.
  SampleService() : TableService("sample") {}

  // Static, so the word lists can be made without an instance. The span points into a static table
  // and stays valid after the call returns.
  static std::span<const Command<SampleService>> commands() noexcept {
    using F = SampleService;
    // After the name and handler, a row may give where it runs, its byte argument, whether it
    // joins the default set, and how it is served. Left out, these mean the task pool, no byte
    // argument and membership of the defaults. The listed row has no handler: it appears in the
    // word lists but is not dispatched.
    static constexpr Command<F> kTable[] = {
        {"answer", &F::answer},
        {"fail", &F::fail},
        {"take_bytes", &F::answer, Execution::kInline, "data_bytes"},
        {"a_quiet_one", &F::answer, Execution::kTaskPool, {}, false},
        refused<F>("set_it"),
        {"listed", nullptr, Execution::kTaskPool, {}, true, Serving::kListed},
        {"count", &F::count, Execution::kInline},
    };
    return kTable;
  }

 private:
  // A handler that succeeds answers through the responder itself; the empty result only says that
  // there is no error left to report.
  base::Result<void> answer(Invocation& invocation) const {
    invocation.responder.resolve(base::json::Value(1));
    return {};
  }
  // Leaves the responder alone. The caller turns the returned error into the answer, which is why
  // the test expects exactly one.
  base::Result<void> fail(Invocation& /*invocation*/) const { return base::fail("it broke"); }
  // A handler that changes its service.
  base::Result<void> count(Invocation& invocation) {
    // Increments before answering, so the first call gives 1.
    invocation.responder.resolve(base::json::Value(++calls_));
    return {};
  }

  // Belongs to the instance, so the count goes on only while the same service is called.
  int calls_ = 0;
};

TEST(CommandTableTest, RowsDriveDispatchAndTheTransportFacts) {
  SampleService service;
  auto answered = call_service(service, "answer");
  EXPECT_TRUE(answered.taken);
  EXPECT_EQ(answered.ok, true);
  EXPECT_EQ(answered.text, "1");

  // A handler's error is the page's one answer.
  testing::Answers answers;
  // Built by hand instead of through call_service, so that all answers are collected and a second
  // one would show up in the comparison.
  auto failing = testing::invocation("fail", "{}", {"main", "main"}, answers.responder());
  EXPECT_TRUE(service.handle(failing));
  EXPECT_EQ(answers.all(), std::vector<std::string>{"error: it broke"});

  testing::Answers refusal;
  auto refused_call = testing::invocation("set_it", "{}", {"main", "main"}, refusal.responder());
  // A refused command still counts as taken: handle returns true and the page gets a reason,
  // unlike the unknown names below, which get no answer at all.
  EXPECT_TRUE(service.handle(refused_call));
  EXPECT_EQ(refusal.all(),
            std::vector<std::string>{"error: the sample command `set_it` is not available to pages "
                                     "of this application"});
  EXPECT_EQ(service.execution("set_it"), Execution::kInline);

  // Names match whole and with their case, so a capital, a trailing space or a prefix makes them
  // unknown. The listed row behaves the same way here: it names the task pool, yet execution
  // reports the inline fallback because the row is not served.
  for (const char* unknown : {"", "Answer", "answer ", "sample|answer", "listed"}) {
    testing::Answers none;
    auto sent = testing::invocation(unknown, "{}", {"main", "main"}, none.responder());
    EXPECT_FALSE(service.handle(sent)) << unknown;
    EXPECT_TRUE(none.all().empty()) << unknown;
    EXPECT_EQ(service.execution(unknown), Execution::kInline) << unknown;
    EXPECT_EQ(service.byte_argument(unknown), "") << unknown;
  }

  // Both calls go to the same service, so the second sees the change made by the first. This shows
  // that the table can hold handlers that modify their service.
  EXPECT_EQ(call_service(service, "count").text, "1");
  EXPECT_EQ(call_service(service, "count").text, "2");
  EXPECT_EQ(service.execution("count"), Execution::kInline);

  // The row for answer names no execution, so this is the default; take_bytes asks for inline and
  // gets it.
  EXPECT_EQ(service.execution("answer"), Execution::kTaskPool);
  EXPECT_EQ(service.execution("take_bytes"), Execution::kInline);
  EXPECT_EQ(service.byte_argument("take_bytes"), "data_bytes");
  EXPECT_EQ(service.byte_argument("answer"), "");
}

TEST(CommandTableTest, CatalogueWordsAreSortedNamesAndTheDefaultSetInTableOrder) {
  const CommandWords words = command_words(SampleService::commands());
  // All seven rows appear, sorted by name whatever their place in the table, including the refused
  // and the listed one.
  EXPECT_EQ(words.commands, "a_quiet_one answer count fail listed set_it take_bytes");
  // Each default is the command name with allow- in front and hyphens for underscores, so
  // take_bytes becomes allow-take-bytes. Two of the seven rows are left out: a_quiet_one, whose
  // flag is false, and set_it, which is refused.
  EXPECT_EQ(words.defaults, "allow-answer allow-fail allow-take-bytes allow-listed allow-count");
}

// The keys read from command tables say what the written lists said before them.
TEST(CommandTableTest, TableKeysOfTheCatalogueKeepTheirLists) {
  const auto catalogue = services::permission_catalogue();
  EXPECT_TRUE(std::ranges::is_sorted(catalogue, {}, &PermissionKey::key));
  // Finds a key and checks that it occurs exactly once. The expectations do not stop the test, so
  // a missing key returns an empty one instead of reading past the end, and the comparisons after
  // it fail as well.
  auto key = [&](std::string_view name) {
    const auto found = std::ranges::find(catalogue, name, &PermissionKey::key);
    EXPECT_NE(found, catalogue.end()) << name;
    EXPECT_EQ(std::ranges::count(catalogue, name, &PermissionKey::key), 1) << name;
    return found != catalogue.end() ? *found : PermissionKey{};
  };
  const PermissionKey menu = key("core:menu");
  EXPECT_EQ(menu.commands,
            "append create_default get insert is_checked is_enabled items new popup prepend remove "
            "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
            "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
            "set_text text");
  // All 22 menu commands are defaults. The order differs from the list above because defaults
  // follow the table, while commands are sorted.
  EXPECT_EQ(menu.defaults,
            "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at "
            "allow-items allow-get allow-popup allow-create-default allow-set-as-app-menu "
            "allow-set-as-window-menu allow-text allow-set-text allow-is-enabled allow-set-enabled "
            "allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
            "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon");
  const PermissionKey app = key("core:app");
  EXPECT_EQ(app.commands,
            "app_hide app_show bridge_version bundle_type default_window_icon "
            "fetch_data_store_identifiers identifier name register_listener remove_data_store "
            "remove_listener set_app_theme set_dock_visibility version");
  // Only 7 of the 14 commands are defaults. Hiding or showing the application, changing its theme
  // and removing a data store are among those that a capability has to name itself.
  EXPECT_EQ(app.defaults,
            "allow-version allow-name allow-bridge-version allow-identifier allow-bundle-type "
            "allow-register-listener allow-remove-listener");
  const PermissionKey event = key("core:event");
  EXPECT_EQ(event.commands, "emit emit_to listen unlisten");
  EXPECT_EQ(event.defaults, "allow-listen allow-unlisten allow-emit allow-emit-to");
  const PermissionKey path = key("core:path");
  EXPECT_EQ(path.commands,
            "basename dirname extname is_absolute join normalize resolve resolve_directory");
  EXPECT_EQ(path.defaults,
            "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
            "allow-extname allow-basename allow-is-absolute");
  const PermissionKey image = key("core:image");
  EXPECT_EQ(image.commands, "from_bytes from_path new rgba size");
  EXPECT_EQ(image.defaults, "allow-new allow-from-bytes allow-from-path allow-rgba allow-size");
  const PermissionKey resources = key("core:resources");
  EXPECT_EQ(resources.commands, "close");
  EXPECT_EQ(resources.defaults, "allow-close");
  const PermissionKey window = key("core:window");
  EXPECT_EQ(
      window.commands,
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
      "unminimize");
  // No command starting with set_ is a default, nor are create, close and destroy. The defaults
  // read state, apart from internal_toggle_maximize, so a new row that changes a window would
  // normally be kept out by its flag.
  EXPECT_EQ(window.defaults,
            "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
            "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
            "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
            "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
            "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
            "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
            "allow-is-always-on-top allow-internal-toggle-maximize");
  const PermissionKey web_view = key("core:webview");
  EXPECT_EQ(
      web_view.commands,
      "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
      "internal_toggle_devtools print reparent set_webview_auto_resize "
      "set_webview_background_color set_webview_focus set_webview_position set_webview_size "
      "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size");
  // Four of the 18 commands: the list of web views, position, size and the developer tools toggle.
  // Creating, closing and clearing browsing data need a permission of their own.
  EXPECT_EQ(web_view.defaults,
            "allow-get-all-webviews allow-webview-position allow-webview-size "
            "allow-internal-toggle-devtools");
  const PermissionKey tray = key("core:tray");
  EXPECT_EQ(tray.commands,
            "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
            "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible");
  // All 11 tray commands are defaults, again in table order.
  EXPECT_EQ(tray.defaults,
            "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
            "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
            "allow-set-icon-as-template allow-set-show-menu-on-left-click");
  const PermissionKey deep_link = key("deep-link");
  EXPECT_EQ(deep_link.commands, "get_current is_registered register unregister");
  // Reading the current link is the only default; registering, unregistering and asking whether a
  // scheme is registered are left out.
  EXPECT_EQ(deep_link.defaults, "allow-get-current");
  const PermissionKey shortcut = key("global-shortcut");
  EXPECT_EQ(shortcut.commands, "is_registered register register_all unregister unregister_all");
  // An empty string means that the default set grants nothing, so each shortcut command has to be
  // allowed by name.
  EXPECT_EQ(shortcut.defaults, "");
  const PermissionKey notification = key("notification");
  EXPECT_EQ(notification.commands,
            "batch cancel check_permissions create_channel delete_channel get_active get_pending "
            "is_permission_granted list_channels notify permission_state register_action_types "
            "register_listener remove_active request_permission show");
  // All 16 notification commands are defaults, including those that create and delete channels.
  EXPECT_EQ(notification.defaults,
            "allow-is-permission-granted allow-request-permission allow-notify "
            "allow-register-action-types allow-register-listener allow-cancel allow-get-pending "
            "allow-remove-active allow-get-active allow-check-permissions allow-show allow-batch "
            "allow-list-channels allow-delete-channel allow-create-channel allow-permission-state");
  // The written keys are all still there.
  for (std::string_view written : {"core", "log", "updater"}) key(written);
}

}  // namespace
}  // namespace kelvora::bridge
