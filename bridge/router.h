#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/task_pool.h"
#include "base/url.h"
#include "bridge/access_table.h"
#include "bridge/channel.h"
#include "bridge/command.h"
#include "bridge/command_name.h"
#include "bridge/invocation.h"
#include "bridge/service_registry.h"
#include "bridge/web_view_directory.h"
#include "bridge/wrong_key_report.h"

namespace kelvora::bridge {

// What identifies a command before its body is read.
struct CommandHeaders {
  std::string command;  // the full name as sent
  std::string_view invoke_key;
  const base::Url& origin;
  const WebViewRef& web_view;
};

// A command that may run: its name, the service that owns it and the grants that
// allowed it.
struct Admission {
  CommandName name;
  Service* service = nullptr;
  Grants grants;
  // The channel fetch takes its id from a header and is admitted from any page, so
  // its body is never read: WebKit cannot read every body a page can send.
  bool reads_body = true;
  // The argument the service reads as bytes (Service::byte_argument); empty for none.
  std::string_view byte_argument;
};

// Why a command may not run. A wrong key is dropped without an answer; any other
// refusal is answered with its message.
struct Refusal {
  bool wrong_key = false;
  std::string message;
};

// Checks every command against the run's invoke key and the access table and hands
// it to the service that owns it; makes sure the page always gets an answer.
class Router {
 public:
  // Commands whose service runs them on the task pool go to `tasks`, which must
  // outlive the router's use; channel arguments are opened in `channels`.
  Router(std::string invoke_key, const AccessTable& access, OriginClassifier origins,
         const ServiceRegistry& services, base::TaskPool& tasks,
         WrongKeyReport::Sink wrong_key_sink = nullptr, ChannelHub* channels = nullptr);

  // Decides from the headers alone whether a command may run; the transport reads a
  // body only for an admitted command.
  std::expected<Admission, Refusal> admit(const CommandHeaders& headers) const;
  // Runs an admitted command: inline, or on the task pool when its service says so.
  // A service's pool commands run one at a time, in the order they arrived, so that
  // a page's commands take effect in the order it sent them.
  void run(Admission admission, CommandRequest request, WebViewRef web_view,
           CommandResponder responder) const;
  // Both steps, for a request that was read whole; a refusal is answered through
  // `responder`, a wrong key is not answered at all.
  void route(CommandRequest request, WebViewRef web_view, CommandResponder responder) const;

 private:
  bool accepts_invoke_key(std::string_view key) const noexcept;
  std::expected<Service*, Refusal> find_service(const CommandName& name) const;
  base::TaskSequence& sequence_for(const Service* service) const;

  std::string invoke_key_;
  const AccessTable& access_;
  OriginClassifier origins_;
  const ServiceRegistry& services_;
  base::TaskPool& tasks_;
  mutable std::mutex sequences_mutex_;
  mutable std::unordered_map<const Service*, std::unique_ptr<base::TaskSequence>> sequences_;
  mutable WrongKeyReport wrong_key_;
  ChannelHub* channels_;
};

}  // namespace kelvora::bridge
