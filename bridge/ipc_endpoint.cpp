#include "bridge/ipc_endpoint.h"

namespace kelvora::bridge {

IpcEndpoint::IpcEndpoint(const Router& router, WebViewDirectory& webviews)
    : router_(router), webviews_(webviews) {}

void IpcEndpoint::handle_ipc(const platform::SchemeRequest& request,
                             std::shared_ptr<platform::SchemeResponder> responder) {
  if (request.method == "OPTIONS") {
    responder->respond(ipc_options_response());
    return;
  }
  if (request.method != "POST") {
    responder->respond(ipc_method_not_allowed_response());
    return;
  }
  auto webview = webviews_.find(request.webview_label);
  if (!webview) {
    responder->respond(ipc_error_response("failed to acquire webview reference"));
    return;
  }
  const BodyReader no_body = [] { return base::Result<Bytes>(Bytes{}); };
  const WebViewRef& sender = *webview;
  auto parsed = parse_ipc_request(
      request, request.read_body ? request.read_body : no_body,
      [this, &sender](std::string_view key, const base::Url& origin, std::string_view command) {
        if (!router_.accepts_invoke_key(key)) return BodyAccess::kWrongKey;
        return router_.may_run(command, sender, origin) ? BodyAccess::kRead : BodyAccess::kSkip;
      });
  if (!parsed) {
    if (parsed.error().wrong_key) {
      router_.report_wrong_invoke_key();
      return;  // no answer, as for any command with a wrong key
    }
    responder->respond(ipc_error_response(parsed.error().message));
    return;
  }
  router_.route(std::move(*parsed), std::move(*webview),
                CommandResponder([responder](CommandResponse response) {
                  responder->respond(ipc_command_response(response));
                }));
}

void IpcEndpoint::handle_asset(const platform::SchemeRequest& request,
                               platform::SchemeResponder& responder) {
  responder.respond(asset_response(request.url, webviews_.page_url(request.webview_label)));
}

void IpcEndpoint::handle_message(const platform::ScriptMessage& message) {
  if (!message.text) return;
  auto frame_url = base::Url::parse(message.frame_url);
  if (!frame_url) return;
  auto webview = webviews_.find(message.webview_label);
  if (!webview) return;
  auto parsed = parse_posted_message(*message.text, *frame_url);
  if (!parsed) {
    webviews_.evaluate(message.webview_label,
                       "console.error(" + base::json::quote(parsed.error().message) + ")");
    return;
  }
  const std::uint32_t callback = parsed->callback;
  const std::uint32_t error = parsed->error;
  WebViewDirectory* webviews = &webviews_;
  std::string label = message.webview_label;
  router_.route(std::move(*parsed), std::move(*webview),
                CommandResponder([webviews, label, callback, error](CommandResponse response) {
                  webviews->evaluate(label, fallback_answer_script(response, callback, error));
                }));
}

}  // namespace kelvora::bridge
