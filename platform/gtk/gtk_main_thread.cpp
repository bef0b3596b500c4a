#include "platform/gtk/gtk_main_thread.h"

#include <glib.h>

#include <memory>

namespace kelvora::platform::gtk {

void GtkMainThread::invoke(std::function<void()> task) {
  if (is_current()) {
    task();
    return;
  }
  // g_main_context_invoke would run the task on this thread whenever the context is
  // momentarily unowned; an idle source always runs on the loop's thread.
  auto* boxed = new std::function<void()>(std::move(task));  // owned by the source
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace kelvora::platform::gtk
