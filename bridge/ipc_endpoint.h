#pragma once

#include <memory>

#include "bridge/router.h"
#include "bridge/webview_directory.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

// Connects the platform's scheme handlers and message channel to the router: each
// command is read, admitted, has its body read only when admitted, and runs.
class IpcEndpoint {
 public:
  IpcEndpoint(const Router& router, WebViewDirectory& webviews);

  // The `ipc` scheme.
  void handle_ipc(const platform::SchemeRequest& request,
                  std::unique_ptr<platform::SchemeResponder> responder);
  // The `bridge` asset scheme.
  void handle_asset(const platform::SchemeRequest& request, platform::SchemeResponder& responder);
  // A message posted to the "ipc" channel.
  void handle_message(const platform::ScriptMessage& message);

 private:
  const Router& router_;
  WebViewDirectory& webviews_;
};

}  // namespace kelvora::bridge
