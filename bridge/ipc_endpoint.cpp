/*
 * Turns what a page sends over the platform's schemes and its message channel into router calls
 * and answers. A scheme command goes through fixed stages: method, web view, headers, admission,
 * body, run; the first stage that fails ends the request, so later stages can rely on the earlier
 * ones. A posted message has no HTTP stages and gets its answer as a script evaluated in the page.
 * The router and the web view directory are held by reference and must outlive the endpoint.
 */
#include "bridge/ipc_endpoint.h"

#include "bridge/asset_scheme.h"
#include "bridge/ipc_scheme.h"
#include "bridge/posted_message.h"

namespace kelvora::bridge {

namespace {

// The responder moves into the closure, so it lives as long as the CommandResponder does and the
// answer does not depend on handle_ipc still being on the stack.
CommandResponder scheme_responder(std::unique_ptr<platform::SchemeResponder> responder) {
  return CommandResponder([responder = std::move(responder)](CommandResponse response) {
    responder->respond(ipc_command_response(std::move(response)));
  });
}

}  // namespace

IpcEndpoint::IpcEndpoint(const Router& router, WebViewDirectory& webviews)
    : router_(router), webviews_(webviews) {}

void IpcEndpoint::handle_ipc(const platform::SchemeRequest& request,
                             std::unique_ptr<platform::SchemeResponder> responder) {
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
  auto headers = parse_ipc_headers(request);
  if (!headers) {
    responder->respond(ipc_error_response(headers.error()));
    return;
  }
  // The header fields are passed without std::move because read_ipc_body and the CommandRequest
  // below still need them.
  auto admission =
      router_.admit({headers->command, headers->invoke_key, headers->origin, *webview});
  if (!admission) {
    // A wrong key gets no answer at all; a refused command gets its refusal.
    if (!admission.error().wrong_key) {
      responder->respond(ipc_command_response(CommandResponse::failure(admission.error().message)));
    }
    return;
  }
  // Stands in for the body of a command that takes none. read_ipc_body still checks the content
  // type, then sees zero bytes: a JSON request yields an empty object, any other accepted type
  // empty bytes.
  const BodyReader no_body = [] { return base::Result<Bytes>(Bytes{}); };
  std::optional<Bytes> byte_argument;
  auto body = read_ipc_body(*headers, admission->reads_body ? request.read_body : no_body,
                            admission->byte_argument, &byte_argument);
  if (!body) {
    responder->respond(ipc_error_response(body.error().message));
    return;
  }
  // The last use of the headers, so their strings and the origin can be moved out here.
  CommandRequest command{std::move(headers->command),    headers->callback,       headers->error,
                         std::move(headers->origin),     std::move(*body),        request.headers,
                         std::move(headers->invoke_key), std::move(byte_argument)};
  router_.run(std::move(*admission), std::move(command), std::move(*webview),
              scheme_responder(std::move(responder)));
}

void IpcEndpoint::handle_asset(const platform::SchemeRequest& request,
                               platform::SchemeResponder& responder) {
  responder.respond(asset_response(request.url, webviews_.page_url(request.webview_label)));
}

void IpcEndpoint::handle_message(const platform::ScriptMessage& message) {
  // Until the message is parsed no callback id is known, so a message without text, with an
  // unparsable frame URL or from an unknown web view is dropped without an answer.
  if (!message.text) return;
  auto frame_url = base::Url::parse(message.frame_url);
  if (!frame_url) return;
  auto webview = webviews_.find(message.webview_label);
  if (!webview) return;
  auto parsed = parse_posted_message(*message.text, *frame_url);
  if (!parsed) {
    // With no callback id to answer, the failure can only go to the page's console. Quoting makes
    // the message one string literal of the script.
    webviews_.evaluate(message.webview_label,
                       "console.error(" + base::json::quote(parsed.error().message) + ")");
    return;
  }
  // Copied out first because `*parsed` is moved into the same call that builds the responder, and
  // the order in which arguments are evaluated is not fixed.
  const std::uint32_t callback = parsed->callback;
  const std::uint32_t error = parsed->error;
  // The responder keeps the label and not the web view, so the answer is addressed through the
  // directory when it is given.
  router_.route(std::move(*parsed), std::move(*webview),
                CommandResponder([webviews = &webviews_, label = message.webview_label, callback,
                                  error](const CommandResponse& response) {
                  webviews->evaluate(label, fallback_answer_script(response, callback, error));
                }));
}

}  // namespace kelvora::bridge
