#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/url.h"
#include "platform/application.h"
#include "platform/gtk/gtk_web_contexts.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/gtk_window_signals.h"

namespace kelvora::platform::gtk {

// The shell's open windows by label. A window leaves the set when it is destroyed;
// its object is deleted once GTK no longer uses its widgets.
class GtkWindows {
 public:
  GtkWindows(const ApplicationSetup& setup, GtkWebContexts& contexts, base::Url base)
      : setup_(setup), contexts_(contexts), base_(std::move(base)) {}
  ~GtkWindows();
  GtkWindows(const GtkWindows&) = delete;
  GtkWindows& operator=(const GtkWindows&) = delete;

  base::Result<Window*> create(GtkApplication* app, const WindowSpec& spec);
  Window* find(std::string_view label) noexcept;
  std::vector<std::string> labels() const;
  bool empty() const noexcept { return windows_.empty(); }
  Window* first() noexcept {
    return windows_.empty() ? nullptr : windows_.begin()->second.window.get();
  }

 private:
  // Members end in reverse order: the signals before the window they listen to.
  struct Entry {
    std::unique_ptr<GtkShellWindow> window;
    std::unique_ptr<GtkWindowSignals> signals;
  };

  static void on_destroyed(GtkWidget* widget, gpointer self);

  const ApplicationSetup& setup_;
  GtkWebContexts& contexts_;
  base::Url base_;
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace kelvora::platform::gtk
