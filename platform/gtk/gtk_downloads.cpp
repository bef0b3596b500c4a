/*
 * Hooks a web context so that each download it starts gets two handlers, one that picks the local
 * file and one that reports a failure. The handlers get no user data and share no state of their
 * own: the destination set by the first is read back from the download by the second, which takes
 * the file and folder names in its message from it.
 */
#include "platform/gtk/gtk_downloads.h"

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "platform/download_name.h"

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kFailedTitle = "Tải xuống không thành công - Kelvora";
// The underscore makes the letter after it the keyboard mnemonic, so the button reads "Đóng".
constexpr const char* kCloseLabel = "Đó_ng";
constexpr std::string_view kFailedHeading = "Không tải xuống được “%1”";
constexpr std::string_view kNotSavedText =
    "Không lưu được tệp vào thư mục %1: ổ đĩa có thể đã đầy hoặc thư mục không cho phép ghi. "
    "Hãy giải phóng dung lượng rồi tải lại.";
constexpr std::string_view kInterruptedText =
    "Quá trình tải xuống bị gián đoạn. Hãy kiểm tra kết nối mạng rồi tải lại.";

// Replaces the first "%1" only and does not scan the inserted value, so a file named "a%1.txt"
// shows up unchanged.
std::string fill(std::string_view text, std::string_view value) {
  std::string out(text);
  if (const std::size_t at = out.find("%1"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // Null when no download folder is configured; the home directory's "Downloads" then takes its
  // place. GLib owns this string, so unlike the fallback it is not freed.
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  const std::string downloads = folder != nullptr ? folder : fallback;
  g_mkdir_with_parents(downloads.c_str(), 0755);
  const std::string path = unique_download_path(
      downloads, suggested != nullptr ? suggested : "",
      [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != 0; });
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // Covers a file that appears under the chosen name after the existence check: the download fails
  // instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

// The user is told in a message of its own beside the window, which they close;
// nothing waits for it.
void tell_the_user(WebKitDownload* download, const GError* error, const char* destination) {
  g_autofree char* path =
      destination != nullptr ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
  // File names need not be UTF-8 but GTK labels must be, hence the display forms for name and
  // folder.
  g_autofree char* name = path != nullptr ? g_filename_display_basename(path) : nullptr;
  g_autofree char* folder = path != nullptr ? g_path_get_dirname(path) : nullptr;
  g_autofree char* shown_folder =
      folder != nullptr ? g_filename_display_name(folder) : g_strdup("Tải xuống");
  GtkWindow* parent = nullptr;
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // A view outside any window yields a topmost widget that is no window; the dialog then has no
    // parent.
    if (gtk_widget_is_toplevel(toplevel)) parent = GTK_WINDOW(toplevel);
  }
  // A null error matches nothing and so gets the interruption text.
  const bool not_saved =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION);
  const std::string heading = fill(kFailedHeading, name != nullptr ? name : "");
  const std::string text =
      not_saved ? fill(kNotSavedText, shown_folder) : std::string(kInterruptedText);
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_NONE, "%s", heading.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  // The shell's own word, not GTK's, which follows the system's language.
  gtk_dialog_add_button(GTK_DIALOG(dialog), kCloseLabel, GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), kFailedTitle);
  // Closing the dialog's window also emits "response", so both ways destroy it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  const char* destination = webkit_download_get_destination(download);
  // A download the user or the page cancelled is not a failure to report.
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return;
  }
  g_warning("download failed: %s", error != nullptr ? error->message : "unknown error");
  tell_the_user(download, error, destination);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

// Call once per context: a second connection would show two dialogs for each failure.
void save_downloads_to_the_downloads_folder(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace kelvora::platform::gtk
