#include "bridge/web_view_service.h"

#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/service_page_scripts.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;

}  // namespace

WebViewService::WebViewService() : TableService("webview") {}

std::optional<std::string> WebViewService::page_script() const { return print_page_script(); }

std::span<const Command<WebViewService>> WebViewService::commands() noexcept {
  using F = WebViewService;
  // The reads, then the commands that create, change or remove web views, or act for
  // them (print). The page bridge does not carry those out for pages; the access
  // table refuses them all.
  static constexpr Command<F> kTable[] = {
      {"get_all_webviews", &F::all_web_views},
      {"webview_position", &F::place},
      {"webview_size", &F::place},
      // Granted by the default set, but not a command this service serves.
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

base::Result<void> WebViewService::all_web_views(Invocation& invocation) const {
  WebViewDirectory* web_views = context() != nullptr ? &context()->web_views() : nullptr;
  answer_on_main_thread(context(), std::move(invocation.responder),
                        [web_views](Application&) -> base::Result<Value> {
                          Value list = Value::array();
                          for (const WebViewRef& ref : web_views->list()) {
                            Value entry = Value::object();
                            entry.set("window_label", ref.window_label);
                            entry.set("label", ref.web_view_label);
                            list.push_back(std::move(entry));
                          }
                          return list;
                        });
  return {};
}

base::Result<void> WebViewService::place(Invocation& invocation) const {
  WebViewDirectory* web_views = context() != nullptr ? &context()->web_views() : nullptr;
  auto label = KELVORA_TRY(selected_label(invocation, invocation.web_view.web_view_label));
  answer_on_main_thread(
      context(), std::move(invocation.responder),
      [web_views, label = std::move(label), position = invocation.command() == "webview_position"](
          Application& app) -> base::Result<Value> {
        const std::optional<WebViewRef> ref = web_views->find(label);
        platform::Window* window = ref ? app.find_window(ref->window_label) : nullptr;
        if (window == nullptr) return base::fail(std::string(kWebViewNotFound));
        return position ? position_json(window->web_view_position())
                        : size_json(window->web_view_size());
      });
  return {};
}

}  // namespace kelvora::bridge
