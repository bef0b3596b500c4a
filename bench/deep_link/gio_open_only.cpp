// A GIO-only hand-off: a single-instance GApplication without GTK or WebKit. The
// first instance writes each opened address to standard output; a second start
// forwards its arguments and ends. It shows what the hand-off costs by itself.
#include <gio/gio.h>

#include <cstdio>

namespace {

void on_open(GApplication*, GFile** files, gint count, gchar*, gpointer) {
  for (gint i = 0; i < count; ++i) {
    g_autofree char* uri = g_file_get_uri(files[i]);
    std::printf("%s\n", uri);
  }
  (void)std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  GApplication* app = g_application_new("app.kelvora.bench.gio", G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(app, "activate",
                   G_CALLBACK(+[](GApplication* self, gpointer) { g_application_hold(self); }),
                   nullptr);
  g_signal_connect(app, "open", G_CALLBACK(on_open), nullptr);
  const int status = g_application_run(app, argc, argv);
  g_object_unref(app);
  return status;
}
