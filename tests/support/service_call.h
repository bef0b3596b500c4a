#pragma once

// Calls one command of a service the way the router hands it over, for unit tests.

#include <optional>
#include <string>

#include "base/json.h"
#include "base/url.h"
#include "bridge/invocation.h"
#include "bridge/service.h"

namespace kelvora::testing {

struct ServiceAnswer {
  bool taken = false;      // the service knew the command
  std::optional<bool> ok;  // none while unanswered
  std::string text;        // the JSON answer, or the error's text
};

// Runs `command` from the web view `webview` (whose window has the same label) with
// the JSON `payload`; the answer is whatever came before this returns. Channel
// arguments open on `channels` when given.
inline ServiceAnswer call_service(bridge::Service& service, const std::string& command,
                                  const std::string& payload = "{}",
                                  const std::string& webview = "main",
                                  bridge::ChannelHub* channels = nullptr) {
  auto answer = std::make_shared<ServiceAnswer>();
  bridge::Invocation invocation{
      bridge::CommandRequest{command,
                             1,
                             2,
                             base::Url::parse("https://kelvora.app").value(),
                             base::json::parse(payload).value(),
                             {},
                             "key"},
      bridge::WebViewRef{webview, webview},
      {},
      bridge::CommandResponder([answer](bridge::CommandResponse response) {
        const bool failed = response.kind == bridge::CommandResponse::Kind::kError;
        answer->ok = !failed;
        answer->text =
            failed ? base::json::parse(response.json).value().as_string() : response.json;
      }),
      channels};
  answer->taken = service.handle(invocation);
  return *answer;
}

}  // namespace kelvora::testing
