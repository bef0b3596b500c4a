// The yardstick for a deep link's way to the page: a single-instance GtkApplication
// with a WebKitGTK view whose `open` handler hands the addresses to the page with one
// script evaluation. A second start forwards its arguments and ends, as Kelvora's does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {

WebKitWebView* view = nullptr;
const char* page_url = nullptr;

void on_activate(GApplication* app, gpointer) {
  if (view != nullptr) return;
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(app));
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, page_url);
  gtk_widget_show_all(window);
}

void on_open(GApplication* app, GFile** files, gint count, gchar*, gpointer) {
  on_activate(app, nullptr);
  std::string script = "window.onDeepLink && window.onDeepLink([";
  for (gint i = 0; i < count; ++i) {
    g_autofree char* uri = g_file_get_uri(files[i]);
    g_autofree char* quoted = g_strescape(uri, nullptr);
    script += std::string(i == 0 ? "\"" : ",\"") + quoted + "\"";
  }
  script += "])";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  page_url = g_getenv("MINIMAL_PAGE_URL");
  if (page_url == nullptr) {
    g_printerr("set MINIMAL_PAGE_URL\n");
    return 2;
  }
  GtkApplication* app =
      gtk_application_new("app.kelvora.bench.minimal", G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
