#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invocation.h"
#include "bridge/router.h"
#include "bridge/transport.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

// What the transport needs of the shell's web views.
class WebViewDirectory {
 public:
  virtual ~WebViewDirectory() = default;
  // The web view with this label and its window; main thread only.
  virtual std::optional<WebViewRef> find(std::string_view webview_label) const = 0;
  // The address of the page the web view shows; main thread only.
  virtual std::string page_url(std::string_view webview_label) const = 0;
  // Evaluates a script in the web view's top document. Callable from any thread; the
  // script runs on the main thread, and not at all when the web view is gone.
  virtual void evaluate(std::string webview_label, std::string script) = 0;
};

// Connects the platform's scheme handlers and message channel to the router.
class IpcEndpoint {
 public:
  IpcEndpoint(const Router& router, WebViewDirectory& webviews);

  // The `ipc` scheme.
  void handle_ipc(const platform::SchemeRequest& request,
                  std::shared_ptr<platform::SchemeResponder> responder);
  // The `bridge` asset scheme.
  void handle_asset(const platform::SchemeRequest& request, platform::SchemeResponder& responder);
  // A message posted to the "ipc" channel.
  void handle_message(const platform::ScriptMessage& message);

 private:
  const Router& router_;
  WebViewDirectory& webviews_;
};

}  // namespace kelvora::bridge
