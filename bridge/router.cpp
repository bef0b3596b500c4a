#include "bridge/router.h"

namespace kelvora::bridge {

namespace detail {

base::Error args_error(std::string_view key, std::string_view command, std::string_view message) {
  return base::Error("invalid args `" + std::string(key) + "` for command `" +
                     std::string(command) + "`: " + std::string(message));
}

}  // namespace detail

namespace {

// Builds the refusals that are answered with a message; `admit` builds the silent one for a wrong
// key itself.
std::unexpected<Refusal> refuse(std::string message) {
  return std::unexpected(Refusal{false, std::move(message)});
}

bool is_channel_fetch(const CommandName& name) {
  return name.is_service_command() && name.service() == kChannelService &&
         name.command() == kChannelFetch;
}

}  // namespace

Router::Router(std::string invoke_key, const AccessTable& access, OriginClassifier origins,
               const ServiceRegistry& services, base::TaskPool& tasks,
               WrongKeyReport::Sink wrong_key_sink, ChannelHub* channels)
    : invoke_key_(std::move(invoke_key)),
      access_(access),
      origins_(std::move(origins)),
      services_(services),
      tasks_(tasks),
      wrong_key_(nullptr, std::move(wrong_key_sink)),
      channels_(channels) {}

// Compares in time that depends on the length only, so that a page cannot find the
// key byte by byte from the timing of refusals.
bool Router::accepts_invoke_key(std::string_view key) const noexcept {
  if (key.size() != invoke_key_.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    // OR keeps each difference once it is found, so a later matching byte cannot clear it and the
    // loop needs no early exit.
    difference |= static_cast<unsigned char>(key[i] ^ invoke_key_[i]);
  }
  return difference == 0;
}

std::expected<Service*, Refusal> Router::find_service(const CommandName& name) const {
  // Application commands: this application has none.
  if (!name.is_service_command()) return refuse("Command " + name.full() + " not found");
  Service* service = services_.find(name.service());
  if (service == nullptr) return refuse("plugin " + std::string(name.service()) + " not found");
  return service;
}

std::expected<Admission, Refusal> Router::admit(const CommandHeaders& headers) const {
  if (!accepts_invoke_key(headers.invoke_key)) {
    wrong_key_.dropped();
    return std::unexpected(Refusal{true, {}});
  }
  CommandName name(headers.command);
  const RequestOrigin origin = origins_.classify(headers.origin);
  Grants grants = access_.resolve(name.full(), headers.web_view.window_label,
                                  headers.web_view.web_view_label, origin);
  // Service commands need a grant. The channel fetch has none of its own: it is open
  // to any page that may call some command, since only such a page can have opened a
  // channel. Application commands are not checked because no manifest lists them.
  const bool allowed = is_channel_fetch(name)
                           ? access_.grants_anything(headers.web_view.window_label,
                                                     headers.web_view.web_view_label, origin)
                           : !grants.empty();
  if (name.is_service_command() && !allowed) {
    return refuse("Command " + name.full() + " not allowed by ACL");
  }
  auto service = KELVORA_TRY(find_service(name));
  const bool reads_body = !is_channel_fetch(name);
  const std::string_view byte_argument = service->byte_argument(name.command());
  return Admission{std::move(name), service, std::move(grants), reads_body, byte_argument};
}

base::TaskSequence& Router::sequence_for(const Service* service) const {
  // The lock covers the lookup and the creation on first use. The returned reference stays good
  // after unlocking, because the map holds a pointer and growing it does not move the sequence.
  std::lock_guard lock(sequences_mutex_);
  auto& sequence = sequences_[service];
  if (!sequence) sequence = std::make_unique<base::TaskSequence>(tasks_);
  return *sequence;
}

void Router::run(Admission admission, CommandRequest request, WebViewRef web_view,
                 CommandResponder responder) const {
  Service* service = admission.service;
  request.command = std::string(admission.name.command());
  const Execution execution = service->execution(request.command);
  Invocation invocation{std::move(request), std::move(web_view), std::move(admission.grants),
                        std::move(responder), channels_};
  // Taken as the command arrives, on the main thread, where documents change.
  if (channels_ != nullptr) {
    invocation.document = channels_->document(invocation.web_view.web_view_label);
  }
  auto handle = [service, invocation = std::move(invocation)]() mutable {
    if (!service->handle(invocation)) {
      invocation.responder.reject("Command " + invocation.command() + " not found");
    }
  };
  if (execution == Execution::kTaskPool) {
    sequence_for(service).submit(std::move(handle));
  } else {
    handle();
  }
}

void Router::route(CommandRequest request, WebViewRef web_view, CommandResponder responder) const {
  auto admission = admit({request.command, request.invoke_key, request.url, web_view});
  if (!admission) {
    if (!admission.error().wrong_key) responder.reject(admission.error().message);
    return;
  }
  run(std::move(*admission), std::move(request), std::move(web_view), std::move(responder));
}

}  // namespace kelvora::bridge
