#include "bridge/router.h"

#include <cstdio>

namespace kelvora::bridge {

namespace detail {

base::Error args_error(std::string_view key, std::string_view command, std::string_view message) {
  return base::Error("invalid args `" + std::string(key) + "` for command `" +
                     std::string(command) + "`: " + std::string(message));
}

}  // namespace detail

Router::Router(std::string invoke_key, const AccessTable& access, OriginClassifier origins,
               const ServiceRegistry& services, base::TaskPool& tasks)
    : invoke_key_(std::move(invoke_key)),
      access_(access),
      origins_(std::move(origins)),
      services_(services),
      tasks_(tasks) {}

// Compares in time that depends on the length only, so that a page cannot find the
// key byte by byte from the timing of refusals.
bool Router::accepts_invoke_key(std::string_view key) const noexcept {
  if (key.size() != invoke_key_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    difference |= static_cast<unsigned char>(key[i] ^ invoke_key_[i]);
  }
  return difference == 0;
}

bool Router::may_run(std::string_view command, const WebViewRef& webview,
                     const base::Url& origin) const {
  const RequestOrigin classified = origins_.classify(origin);
  if (classified.local) return true;
  return access_.resolve(command, webview.window_label, webview.webview_label, classified)
      .has_value();
}

void Router::report_wrong_invoke_key() const {
  std::fputs("kelvora: dropped a command request that carried a wrong invoke key\n", stderr);
}

void Router::route(CommandRequest request, WebViewRef webview, CommandResponder responder) const {
  if (!accepts_invoke_key(request.invoke_key)) {
    report_wrong_invoke_key();
    return;  // no answer
  }
  const RequestOrigin origin = origins_.classify(request.url);
  const std::string full = request.command;
  auto grants = access_.resolve(full, webview.window_label, webview.webview_label, origin);
  const bool check_app_commands = access_.checks_app_commands();

  constexpr std::string_view kPrefix = "plugin:";
  const bool is_service_command = full.starts_with(kPrefix);
  if ((is_service_command || check_app_commands) && full != kChannelFetchCommand && !grants) {
    responder.reject("Command " + full + " not allowed by ACL");
    return;
  }
  if (!is_service_command) {
    responder.reject("Command " + full + " not found");
    return;
  }

  std::string_view rest = std::string_view(full).substr(kPrefix.size());
  const std::size_t bar = rest.find('|');
  const std::string service_name(rest.substr(0, bar));
  std::string command;
  if (bar != std::string_view::npos) {
    std::string_view tail = rest.substr(bar + 1);
    command = std::string(tail.substr(0, tail.find('|')));
  }
  Service* service = services_.find(service_name);
  if (service == nullptr) {
    responder.reject("plugin " + service_name + " not found");
    return;
  }
  request.command = command;
  Invocation invocation{std::move(request), std::move(webview),
                        grants ? std::move(*grants) : Grants{}, std::move(responder)};
  auto run = [service](Invocation& taken) {
    if (!service->handle(taken)) taken.responder.reject("Command " + taken.command() + " not found");
  };
  if (service->execution(command) == Execution::kTaskPool) {
    tasks_.submit([run, invocation = std::move(invocation)]() mutable { run(invocation); });
  } else {
    run(invocation);
  }
}

}  // namespace kelvora::bridge
