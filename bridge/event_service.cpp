#include "bridge/event_service.h"

#include <algorithm>

#include "bridge/http_header.h"
#include "bridge/service_page_scripts.h"

namespace kelvora::bridge {

namespace {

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
         std::to_string(kMaxListenersPerWebView);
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

std::optional<std::string> EventService::page_script() const { return event_page_script(); }

// Every step is short (a registry update, a script handed over), and running them
// where they arrive keeps them in the page's order without a hop to the pool.
std::span<const Command<EventService>> EventService::commands() noexcept {
  using F = EventService;
  static constexpr Command<F> kTable[] = {
      {"listen", &F::listen, Execution::kInline},
      {"unlisten", &F::unlisten, Execution::kInline},
      {"emit", &F::emit, Execution::kInline},
      {"emit_to", &F::emit_to, Execution::kInline},
  };
  return kTable;
}

base::Result<void> EventService::initialise(ServiceContext& context, const base::json::Value&) {
  events_ = &context.events();
  web_views_ = &context.web_views();
  return {};
}

base::Result<EventHub*> EventService::hub(const Invocation& invocation) const {
  if (events_ == nullptr) {
    return base::fail("state `EventHub` is not registered for command `" + invocation.command() +
                      "`: register it before the command is used");
  }
  return events_;
}

// The subscription is kept only once the page holds its listener: a page whose
// script threw, a web view that is gone, or a document replaced meanwhile would
// never see its events.
EventService::Done EventService::listen(Invocation& invocation) const {
  EventHub* events = KELVORA_TRY(hub(invocation));
  auto event = KELVORA_TRY(event_name(invocation));
  auto target = KELVORA_TRY(arg<ListenerTarget>(invocation, "target"));
  auto handler = KELVORA_TRY(arg<std::uint32_t>(invocation, "handler"));

  // Checked before the page is touched, and again when the record is kept.
  if (const std::size_t held = events->listeners().count(invocation.web_view.web_view_label);
      held >= kMaxListenersPerWebView) {
    return base::fail(too_many_listeners(held));
  }
  const std::uint32_t id = events->listeners().next_id();
  std::string script = listen_script(event, target, id, handler);
  std::string web_view = invocation.web_view.web_view_label;
  const std::uint64_t document = events->listeners().document(web_view);
  web_views_->evaluate(
      web_view, std::move(script),
      [events, web_view, event = std::move(event), target = std::move(target), id, document,
       responder = std::move(invocation.responder)](base::Result<void> ran) mutable {
        if (!ran) return responder.reject(ran.error().message);
        switch (events->listeners().add(web_view, event, std::move(target), id, document)) {
          case ListenerRegistry::Added::kKept:
            return responder.resolve(id);
          case ListenerRegistry::Added::kDocumentReplaced:
            return responder.reject(kDocumentReplaced);
          case ListenerRegistry::Added::kFull:
            return responder.reject(too_many_listeners(kMaxListenersPerWebView));
        }
      });
  return {};
}

EventService::Done EventService::unlisten(Invocation& invocation) const {
  EventHub* events = KELVORA_TRY(hub(invocation));
  auto event = KELVORA_TRY(event_name(invocation));
  auto id = KELVORA_TRY(arg<std::uint32_t>(invocation, "eventId"));
  events->listeners().remove(event, id);
  invocation.responder.resolve(nullptr);
  return {};
}

EventService::Done EventService::emit(Invocation& invocation) const {
  return emit_with(invocation, EventFilter::none());
}

EventService::Done EventService::emit_to(Invocation& invocation) const {
  KELVORA_TRY(hub(invocation));
  auto target = KELVORA_TRY(arg<ListenerTarget>(invocation, "target"));
  return emit_with(invocation, EventFilter::to(std::move(target)));
}

EventService::Done EventService::emit_with(Invocation& invocation,
                                           const EventFilter& filter) const {
  EventHub* events = KELVORA_TRY(hub(invocation));
  auto event = KELVORA_TRY(event_name(invocation));
  auto payload = KELVORA_TRY(optional_arg<base::json::Value>(invocation, "payload"));
  // Other pages are not waited for; the emitter's own listeners run from the answer,
  // so what they throw still fails this command, without another trip.
  const bool in_answer = find_header(invocation.request.headers, kEventsInAnswerHeader) != nullptr;
  auto own = events->deliver(
      event, payload.value_or(nullptr), filter,
      in_answer ? std::string_view(invocation.web_view.web_view_label) : std::string_view());
  if (!own) {
    invocation.responder.resolve(nullptr);
  } else {
    invocation.responder.respond(
        CommandResponse::delivery(std::move(own->event_data_json), std::move(own->ids)));
  }
  return {};
}

}  // namespace kelvora::bridge
