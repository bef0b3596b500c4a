#pragma once

#include <string>
#include <string_view>

#include "base/task_pool.h"
#include "bridge/access_table.h"
#include "bridge/command.h"
#include "bridge/invocation.h"
#include "bridge/service_registry.h"

namespace kelvora::bridge {

inline constexpr std::string_view kChannelService = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRIDGE_CHANNEL__|fetch";

// Checks every command against the run's invoke key and the access table and hands
// it to the service that owns it; makes sure the page always gets an answer.
class Router {
 public:
  // Commands whose service runs them on the task pool go to `tasks`, which must
  // outlive the router's use.
  Router(std::string invoke_key, const AccessTable& access, OriginClassifier origins,
         const ServiceRegistry& services, base::TaskPool& tasks);

  void route(CommandRequest request, WebViewRef webview, CommandResponder responder) const;

  // Whether `key` is this run's invoke key, compared in constant time.
  bool accepts_invoke_key(std::string_view key) const noexcept;
  // Whether `command` from `origin` in `webview` can get past the access check: a
  // page of the application's own, or a foreign page that a grant names. The
  // transport reads no body for any other request.
  bool may_run(std::string_view command, const WebViewRef& webview,
               const base::Url& origin) const;
  // The one line on standard error for a dropped request; it names no key.
  void report_wrong_invoke_key() const;

 private:

  std::string invoke_key_;
  const AccessTable& access_;
  OriginClassifier origins_;
  const ServiceRegistry& services_;
  base::TaskPool& tasks_;
};

}  // namespace kelvora::bridge
