// What a chosen item does: a page's item goes to the activation handler; a standard
// item runs its action on its window, or shows the About dialog.

#include <webkit2/webkit2.h>

#include <array>
#include <string>
#include <vector>

#include "platform/gtk/gtk_menus.h"
#include "platform/gtk/gtk_menus_builder.h"
#include "platform/gtk/gtk_web_view.h"

namespace kelvora::platform::gtk {

namespace {

// Longest side of the About logo in pixels; a smaller icon keeps its own size.
constexpr std::uint32_t kLogoSize = 128;

void run_editing_command(GtkShellWindow& window, const char* command) {
  WebKitWebView* view = static_cast<GtkShellWebView&>(window.web_view()).widget();
  webkit_web_view_execute_editing_command(view, command);
}

// The state is read from the GdkWindow, not from a flag kept here, so a change made through the
// window manager counts too. A window not yet realized has no GdkWindow and is taken as not
// fullscreen.
void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen = gdk_window != nullptr &&
                          (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

}  // namespace

// The GtkMenus comes from the item's own data, since connect_items passes no user data with the
// signal.
void GtkMenus::on_item_activated(GtkMenuItem* item, gpointer) {
  const auto* action =
      static_cast<const ItemAction*>(g_object_get_data(G_OBJECT(item), kItemActionKey));
  if (action == nullptr) return;
  // A copy: what the activation runs may rebuild the menu and free the item's data.
  const ItemAction chosen = *action;
  chosen.menus->choose(chosen);
}

// The handler gets only the id of a plain or check item; a check item's new state is not passed
// along.
void GtkMenus::choose(const ItemAction& action) {
  if (action.kind != MenuNode::Kind::kStandard) {
    if (activated_) activated_(action.id);
    return;
  }
  // The raw AboutInfo pointer holds for the whole call because the caller's copy of the action
  // shares its ownership.
  run_standard(action.action, action.window, action.about.get());
}

// Works in two stages: Quit and About run without a window, the other actions need one still in
// windows_. Until find() has answered, `window` serves only as a map key and must not be
// dereferenced.
void GtkMenus::run_standard(StandardAction action, GtkWindow* window, const AboutInfo* about) {
  switch (action) {
    case StandardAction::kQuit:
      if (quit_) quit_();
      return;
    case StandardAction::kAbout:
      show_about(find(window) != nullptr ? window : nullptr, about);
      return;
    default:
      break;
  }
  // The window may have gone while its menu was open.
  WindowMenus* state = find(window);
  if (state == nullptr) return;
  switch (action) {
    case StandardAction::kCopy:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardAction::kCut:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardAction::kPaste:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardAction::kSelectAll:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardAction::kUndo:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardAction::kRedo:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardAction::kMinimize:
    // Hide does the same as Minimize: the window is iconified, not withdrawn.
    case StandardAction::kHide:
      gtk_window_iconify(window);
      break;
    case StandardAction::kMaximize:
      (void)state->window->toggle_maximize();
      break;
    case StandardAction::kFullscreen:
      toggle_fullscreen(window);
      break;
    case StandardAction::kCloseWindow:
      // As the window manager's close button: a page holding the close request keeps it.
      gtk_window_close(window);
      break;
    default:
      break;
  }
}

void GtkMenus::show_about(GtkWindow* parent, const AboutInfo* about) {
  // An open dialog is only brought forward; it keeps the contents and parent it was made with,
  // whatever `about` holds now.
  if (about_dialog_ != nullptr) {
    gtk_window_present(GTK_WINDOW(about_dialog_));
    return;
  }
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  const AboutInfo info = about != nullptr ? *about : AboutInfo{};
  const char* name = info.name.empty() ? g_get_application_name() : info.name.c_str();
  gtk_about_dialog_set_program_name(dialog, name);
  std::string version = info.version;
  // Version "1.2.3" with short version "1.2" gives "1.2.3 (1.2)"; equal values are shown once, and
  // a short version alone stands in for the missing one.
  if (!info.short_version.empty() && info.short_version != info.version) {
    version = version.empty() ? info.short_version : version + " (" + info.short_version + ")";
  }
  if (!version.empty()) gtk_about_dialog_set_version(dialog, version.c_str());
  if (!info.comments.empty()) gtk_about_dialog_set_comments(dialog, info.comments.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(dialog, info.copyright.c_str());
  if (!info.license.empty()) gtk_about_dialog_set_license(dialog, info.license.c_str());
  if (!info.website.empty()) {
    gtk_about_dialog_set_website(dialog, info.website.c_str());
    if (!info.website_label.empty()) {
      gtk_about_dialog_set_website_label(dialog, info.website_label.c_str());
    }
  }
  // GTK wants a null-terminated array, hence the extra slot. The pointers borrow from `info`,
  // which must stay alive until the call below.
  std::vector<const char*> authors;
  authors.reserve(info.authors.size() + 1);
  for (const std::string& author : info.authors) authors.push_back(author.c_str());
  if (!authors.empty()) {
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (!info.credits.empty()) {
    std::array<const char*, 2> people{info.credits.c_str(), nullptr};
    gtk_about_dialog_add_credit_section(dialog, "Credits", people.data());
  }
  if (info.icon) {
    // The reference returned here is ours; the dialog takes its own, so ours is dropped right
    // after.
    if (GdkPixbuf* logo = pixbuf_of(*info.icon, kLogoSize)) {
      gtk_about_dialog_set_logo(dialog, logo);
      g_object_unref(logo);
    }
  }
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The signal passes the dialog first, which is the one argument gtk_widget_destroy reads; any
  // response therefore closes it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  about_dialog_ = GTK_WIDGET(dialog);
  // Resets about_dialog_ to null when the dialog is destroyed, by a response or along with its
  // parent, so that the next call builds a new one instead of presenting a dead widget.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_dialog_));
  gtk_widget_show(about_dialog_);
}

}  // namespace kelvora::platform::gtk
