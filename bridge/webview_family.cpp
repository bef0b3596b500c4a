#include "bridge/webview_family.h"

#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/page_scripts.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;

}  // namespace

WebViewFamily::WebViewFamily() : TableFamily("webview") {}

std::optional<std::string> WebViewFamily::page_script() const { return print_page_script(); }

std::span<const Command<WebViewFamily>> WebViewFamily::commands() noexcept {
  using F = WebViewFamily;
  // The reads, then the commands that create, change or remove web views, or act for
  // them (print). The page bridge does not carry those out for pages; the access
  // table refuses them all.
  static constexpr Command<F> kTable[] = {
      {"get_all_webviews", &F::all_webviews},
      {"webview_position", &F::place},
      {"webview_size", &F::place},
      // Granted by the default set, but not a command this family serves.
      listed<F>("internal_toggle_devtools", true),
      refused<F>("clear_all_browsing_data"),
      refused<F>("create_webview"),
      refused<F>("create_webview_window"),
      refused<F>("print"),
      refused<F>("reparent"),
      refused<F>("set_webview_auto_resize"),
      refused<F>("set_webview_background_color"),
      refused<F>("set_webview_focus"),
      refused<F>("set_webview_position"),
      refused<F>("set_webview_size"),
      refused<F>("set_webview_zoom"),
      refused<F>("webview_close"),
      refused<F>("webview_hide"),
      refused<F>("webview_show"),
  };
  return kTable;
}

base::Result<void> WebViewFamily::all_webviews(Invocation& invocation) const {
  WebViewDirectory* webviews = context() != nullptr ? &context()->webviews() : nullptr;
  answer_on_main_thread(context(), std::move(invocation.responder),
                        [webviews](Application&) -> base::Result<Value> {
                          Value list = Value::array();
                          for (const WebViewRef& ref : webviews->list()) {
                            Value entry = Value::object();
                            entry.set("window_label", ref.window_label);
                            entry.set("label", ref.webview_label);
                            list.push_back(std::move(entry));
                          }
                          return list;
                        });
  return {};
}

base::Result<void> WebViewFamily::place(Invocation& invocation) const {
  WebViewDirectory* webviews = context() != nullptr ? &context()->webviews() : nullptr;
  auto label = KELVORA_TRY(selected_label(invocation, invocation.webview.webview_label));
  answer_on_main_thread(
      context(), std::move(invocation.responder),
      [webviews, label = std::move(label), position = invocation.command() == "webview_position"](
          Application& app) -> base::Result<Value> {
        const std::optional<WebViewRef> ref = webviews->find(label);
        platform::Window* window = ref ? app.find_window(ref->window_label) : nullptr;
        if (window == nullptr) return base::fail(std::string(kWebViewNotFound));
        return position ? position_json(window->webview_position())
                        : size_json(window->webview_size());
      });
  return {};
}

}  // namespace kelvora::bridge
