#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/application.h"
#include "platform/gtk/gtk_main_thread.h"

namespace kelvora::platform::gtk {

// The label the shell gave a web view; scheme requests name their web view by it.
void set_web_view_label(WebKitWebView* view, const std::string& label);

// The web contexts of the shell's windows: one per website data store (the
// application's own persistent store, a private one, or one in a folder of the
// window's choosing; a proxy address makes a store of its own too), each with the
// shell's URL schemes and downloads.
class GtkWebContexts {
 public:
  GtkWebContexts(std::string identifier,
                 const std::map<std::string, SchemeHandler, std::less<>>& schemes,
                 GtkMainThread& main_thread);
  ~GtkWebContexts();
  GtkWebContexts(const GtkWebContexts&) = delete;
  GtkWebContexts& operator=(const GtkWebContexts&) = delete;

  base::Result<WebKitWebContext*> context_for(const WindowSpec& spec);

 private:
  WebKitWebContext* make_context(const WindowSpec& spec);
  // What a scheme's requests are handed to: WebKit gives it back with each request,
  // so that the handler is not looked up by the request's scheme.
  struct SchemeRoute {
    const SchemeHandler* handler;
    GtkMainThread* main_thread;
  };
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer route);

  std::string identifier_;
  GtkMainThread& main_thread_;
  std::map<std::string_view, SchemeRoute> routes_;
  std::map<std::string, WebKitWebContext*> contexts_;
};

}  // namespace kelvora::platform::gtk
