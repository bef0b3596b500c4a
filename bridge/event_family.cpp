#include "bridge/event_family.h"

#include <algorithm>
#include <array>

#include "bridge/http_header.h"
#include "bridge/page_scripts.h"

namespace kelvora::bridge {

namespace {

// Shared by execution and handle. A name added here also needs its own branch in handle, where
// whatever is not listen or unlisten is treated as an emit.
constexpr std::array<std::string_view, 4> kCommands = {"listen", "unlisten", "emit", "emit_to"};

// The answer to a document that is gone; nobody reads it, but it is not a success.
constexpr std::string_view kDocumentReplaced =
    "the page was replaced before its listener was registered";

constexpr std::string_view kTooManyListeners = "too many listeners: this web view holds ";

// Characters, not bytes: a valid name is UTF-8, so every byte but a continuation
// byte starts one.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }));
}

std::string too_many_listeners(std::size_t held) {
  return std::string(kTooManyListeners) + std::to_string(held) + ", the limit is " +
         std::to_string(kMaxListenersPerWebview);
}

// The "event" argument, held to the name rule and the length bound.
base::Result<std::string> event_name(const Invocation& invocation) {
  auto name = arg<std::string>(invocation, "event");
  if (!name) return name;
  if (const std::size_t length = characters(*name); length > kMaxEventNameLength) {
    return std::unexpected(
        detail::args_error("event", invocation.command(),
                           "Event name must be at most " + std::to_string(kMaxEventNameLength) +
                               " characters long; this one has " + std::to_string(length) + "."));
  }
  if (!is_valid_event_name(*name)) {
    return std::unexpected(detail::args_error("event", invocation.command(), kEventNameRule));
  }
  return name;
}

}  // namespace

std::optional<std::string> EventFamily::page_script() const { return event_page_script(); }

// Every step is short (a registry update, a script handed over), and running them
// where they arrive keeps them in the page's order without a hop to the pool.
Execution EventFamily::execution(std::string_view) const { return Execution::kInline; }

base::Result<void> EventFamily::initialise(ServiceContext& context, const base::json::Value&) {
  events_ = &context.events();
  webviews_ = &context.webviews();
  return {};
}

// False means the command is unknown and the responder is untouched, so the caller still owes the
// answer. True means the answer has been given or will come from a callback, rejections included.
bool EventFamily::handle(Invocation& invocation) {
  const std::string& command = invocation.command();
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
  if (events_ == nullptr) {
    invocation.responder.reject("state `EventHub` is not registered for command `" + command +
                                "`: register it before the command is used");
    return true;
  }
  if (command == "listen") {
    listen(invocation);
  } else if (command == "unlisten") {
    unlisten(invocation);
  } else {
    emit(invocation, command == "emit_to");
  }
  return true;
}

// The subscription is kept only once the page holds its listener: a page whose
// script threw, a web view that is gone, or a document replaced meanwhile would
// never see its events.
void EventFamily::listen(Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event) return invocation.responder.reject(event.error().message);
  auto target = arg<ListenerTarget>(invocation, "target");
  if (!target) return invocation.responder.reject(target.error().message);
  auto handler = arg<std::uint32_t>(invocation, "handler");
  if (!handler) return invocation.responder.reject(handler.error().message);

  // Checked before the page is touched, and again when the record is kept.
  if (const std::size_t held = events_->listeners().count(invocation.webview.webview_label);
      held >= kMaxListenersPerWebview) {
    return invocation.responder.reject(too_many_listeners(held));
  }
  const std::uint32_t id = events_->listeners().next_id();
  std::string script = listen_script(*event, *target, id, *handler);
  std::string webview = invocation.webview.webview_label;
  const std::uint64_t document = events_->listeners().document(webview);
  webviews_->evaluate(
      webview, std::move(script),
      [events = events_, webview, event = std::move(*event), target = std::move(*target), id,
       document, responder = std::move(invocation.responder)](base::Result<void> ran) mutable {
        if (!ran) return responder.reject(ran.error().message);
        switch (events->listeners().add(webview, event, std::move(target), id, document)) {
          case ListenerRegistry::Added::kKept:
            return responder.resolve(id);
          case ListenerRegistry::Added::kDocumentReplaced:
            return responder.reject(kDocumentReplaced);
          case ListenerRegistry::Added::kFull:
            return responder.reject(too_many_listeners(kMaxListenersPerWebview));
        }
      });
}

void EventFamily::unlisten(Invocation& invocation) {
  auto event = event_name(invocation);
  if (!event) return invocation.responder.reject(event.error().message);
  auto id = arg<std::uint32_t>(invocation, "eventId");
  if (!id) return invocation.responder.reject(id.error().message);
  // The page is not told what remove found: once both arguments decode, the answer is null.
  events_->listeners().remove(*event, *id);
  invocation.responder.resolve(nullptr);
}

void EventFamily::emit(Invocation& invocation, bool with_target) {
  EventFilter filter = EventFilter::none();
  if (with_target) {
    auto target = arg<ListenerTarget>(invocation, "target");
    if (!target) return invocation.responder.reject(target.error().message);
    filter = EventFilter::to(std::move(*target));
  }
  auto event = event_name(invocation);
  if (!event) return invocation.responder.reject(event.error().message);
  auto payload = optional_arg<base::json::Value>(invocation, "payload");
  if (!payload) return invocation.responder.reject(payload.error().message);
  // Other pages are not waited for; the emitter's own listeners run from the answer,
  // so what they throw still fails this command, without another trip.
  const bool in_answer = find_header(invocation.request.headers, kEventsInAnswerHeader) != nullptr;
  auto own = events_->deliver(
      *event, payload->value_or(nullptr), filter,
      in_answer ? std::string_view(invocation.webview.webview_label) : std::string_view());
  if (!own) return invocation.responder.resolve(nullptr);
  invocation.responder.respond(
      CommandResponse::delivery(std::move(own->event_data_json), std::move(own->ids)));
}

}  // namespace kelvora::bridge
