/*
 * Answers pages' questions about web views: the list of them, or the position or size of one.
 * run() reads the label on the calling thread and does the lookups on the main thread, where
 * WebViewDirectory::find() must be called. The refused commands are handed to the base class,
 * whose handle() rejects them before run() is reached.
 */
#include "bridge/webview_family.h"

#include <array>
#include <utility>

#include "bridge/geometry_json.h"
#include "bridge/page_scripts.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;
using platform::Application;

constexpr std::string_view kAllWebViews = "get_all_webviews";
constexpr std::string_view kPosition = "webview_position";
constexpr std::string_view kSize = "webview_size";

// Commands that create, change or remove web views, or act for them (print). The
// page bridge does not carry them out for pages; the access table refuses them all.
constexpr std::array<std::string_view, 14> kNotCarriedOut = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};

// These three names are what run() can answer. It tests for the list and the position and takes
// anything else as a size query, so a new name needs its own branch there.
bool is_carried_out(std::string_view command) {
  return command == kAllWebViews || command == kPosition || command == kSize;
}

}  // namespace

WebViewFamily::WebViewFamily() : WindowSystemFamily("webview", kNotCarriedOut) {}

std::optional<std::string> WebViewFamily::page_script() const { return print_page_script(); }

void WebViewFamily::run(Invocation& invocation) const {
  // The pointer may be null here. It is passed on unchecked because answer_on_main_thread()
  // rejects the command when the context is null, and the work that uses the pointer then does not
  // run.
  WebViewDirectory* webviews = context() != nullptr ? &context()->webviews() : nullptr;
  const std::string& command = invocation.command();
  if (command == kAllWebViews) {
    return answer_on_main_thread(context(), std::move(invocation.responder),
                                 [webviews](Application&) -> base::Result<Value> {
                                   Value list = Value::array();
                                   // Entries keep the order of list(), which is label order.
                                   for (const WebViewRef& ref : webviews->list()) {
                                     Value entry = Value::object();
                                     entry.set("window_label", ref.window_label);
                                     entry.set("label", ref.webview_label);
                                     list.push_back(std::move(entry));
                                   }
                                   return list;
                                 });
  }
  // Without a label the question is about the calling web view itself.
  auto label = selected_label(invocation, invocation.webview.webview_label);
  if (!label) return invocation.responder.reject(label.error().message);
  // The command is reduced to a bool at capture, so the queued work holds no reference into the
  // invocation.
  answer_on_main_thread(context(), std::move(invocation.responder),
                        [webviews, label = std::move(*label),
                         position = command == kPosition](Application& app) -> base::Result<Value> {
                          // The lookup happens when the work runs, so a web view closed in the
                          // meantime is noticed. An unknown label and a window that cannot be
                          // found both end in a null window and the same answer.
                          const std::optional<WebViewRef> ref = webviews->find(label);
                          platform::Window* window =
                              ref ? app.find_window(ref->window_label) : nullptr;
                          if (window == nullptr) return base::fail(std::string(kWebViewNotFound));
                          // The geometry is read from the window that holds the web view, not from
                          // the directory.
                          return position ? position_json(window->webview_position())
                                          : size_json(window->webview_size());
                        });
}

bool WebViewFamily::carries_out(std::string_view command) const { return is_carried_out(command); }

}  // namespace kelvora::bridge
