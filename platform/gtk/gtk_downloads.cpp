#include "platform/gtk/gtk_downloads.h"

#include <string>

#include "platform/download_name.h"

namespace kelvora::platform::gtk {

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  const std::string downloads = folder != nullptr ? folder : fallback;
  g_mkdir_with_parents(downloads.c_str(), 0755);
  const std::string path = unique_download_path(
      downloads, suggested != nullptr ? suggested : "",
      [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS) != 0; });
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_to_the_downloads_folder(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace kelvora::platform::gtk
