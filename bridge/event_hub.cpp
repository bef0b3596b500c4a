#include "bridge/event_hub.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <deque>
#include <mutex>
#include <utility>

#include "base/script_template.h"
#include "bridge/embedded_scripts.h"
#include "bridge/listener_names.h"

namespace kelvora::bridge {

namespace {

// The Unicode properties let in letters of any script and numbers such as "½", while a quote, a
// backslash, a space or a dot matches none of the tests.
bool is_name_character(UChar32 c) {
  if (c == '-' || c == '/' || c == ':' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<std::pair<std::string, std::string>> delivery_scripts(const ListenerRegistry& registry,
                                                                  std::string_view event,
                                                                  const base::json::Value& payload,
                                                                  const EventFilter& filter) {
  std::vector<std::pair<std::string, std::string>> scripts;
  auto deliveries = registry.collect(event, filter);
  if (deliveries.empty()) return scripts;
  const std::string payload_json = base::json::write(payload);
  for (auto& delivery : deliveries) {
    scripts.emplace_back(std::move(delivery.web_view),
                         delivery_script(event, payload_json, delivery.ids));
  }
  return scripts;
}

}  // namespace

// An empty name passes, as it holds no forbidden character.
bool is_valid_event_name(std::string_view name) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  // U8_NEXT counts in 32-bit signed integers. A size that does not survive the cast is refused
  // here, as otherwise only part of the name would be checked.
  if (static_cast<std::size_t>(length) != name.size()) return false;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT sets c below zero for malformed UTF-8, so such names fail too.
    if (c < 0 || !is_name_character(c)) return false;
  }
  return true;
}

std::string listen_script(std::string_view event, const ListenerTarget& target, std::uint32_t id,
                          std::uint32_t handler) {
  // The event goes in as raw text, unlike the other values, so the caller must have checked it
  // with is_valid_event_name, as EventFamily does in event_name.
  return base::ScriptTemplate()
      .value("listeners_object_name", kListenersObjectName)
      .raw("event", std::string(event))
      .value("id", id)
      .value("target", target.to_json())
      .value("handler", handler)
      .render(scripts::kListen);
}

// The payload is parsed from a string rather than written as an object literal: in
// a literal, a "__proto__" member would set the prototype instead of a member.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  base::json::Value id_list = base::json::Value::array();
  for (std::uint32_t id : ids) id_list.push_back(id);
  std::string script = "(function () { const fn = window['";
  script += kListenersFunctionName;
  // The `fn &&` test makes the script do nothing in a page that lacks the dispatcher function; it
  // still runs without error, so deliver counts it as a success.
  script += "']; fn && fn({event: '";
  script += event;
  script += "', payload: ";
  script += base::json_parse_expression(payload_json);
  script += "}, ";
  script += base::json::write(id_list);
  script += ") })()";
  return script;
}

struct EventHub::Shared {
  Shared(WebViewDirectory& views, base::TaskPool& pool) : web_views(views), tasks(pool) {}

  WebViewDirectory& web_views;
  base::TaskPool& tasks;
  ListenerRegistry registry;

  // The shell's own emissions wait here and run one at a time, so that they keep
  // their order however many workers the pool has.
  std::mutex queue_mutex;
  // The jobs get the state from the drain rather than keeping it themselves: a job
  // left in the queue when the pool has stopped must not keep the queue alive.
  std::deque<std::move_only_function<void(Shared&)>> queue;
  // True from the post that starts a drain until that drain finds the queue empty. Both changes
  // happen under queue_mutex, so a new job is either seen by the running drain or starts another.
  bool draining = false;

  static void drain(const std::shared_ptr<Shared>& self) {
    for (;;) {
      std::move_only_function<void(Shared&)> job;
      {
        std::lock_guard lock(self->queue_mutex);
        if (self->queue.empty()) {
          self->draining = false;
          return;
        }
        job = std::move(self->queue.front());
        self->queue.pop_front();
      }
      // Run outside the lock, so that other threads can post while scripts are being built, and a
      // job that posts again does not deadlock.
      job(*self);
    }
  }
};

EventHub::EventHub(WebViewDirectory& web_views, base::TaskPool& tasks)
    : shared_(std::make_shared<Shared>(web_views, tasks)) {}

ListenerRegistry& EventHub::listeners() noexcept { return shared_->registry; }

bool EventHub::has_aimed_listener(std::string_view event, const EventFilter& filter) const {
  return shared_->registry.has_aimed_listener(event, filter);
}

std::optional<OwnDelivery> EventHub::deliver(std::string_view event,
                                             const base::json::Value& payload,
                                             const EventFilter& filter, std::string_view emitter) {
  auto deliveries = shared_->registry.collect(event, filter);
  if (deliveries.empty()) return std::nullopt;
  const std::string payload_json = base::json::write(payload);
  std::optional<OwnDelivery> own;
  for (auto& delivery : deliveries) {
    if (delivery.web_view == emitter) {
      own = OwnDelivery{
          "{\"event\":" + base::json::quote(event) + ",\"payload\":" + payload_json + "}",
          std::move(delivery.ids)};
      continue;
    }
    std::string script = delivery_script(event, payload_json, delivery.ids);
    shared_->web_views.evaluate(std::move(delivery.web_view), std::move(script));
  }
  return own;
}

void EventHub::emit(std::string event, base::json::Value payload) {
  post(std::move(event), std::move(payload), EventFilter::none());
}

void EventHub::emit_to(ListenerTarget target, std::string event, base::json::Value payload) {
  post(std::move(event), std::move(payload), EventFilter::to(std::move(target)));
}

void EventHub::emit_to_window(std::string window_label, std::string event,
                              base::json::Value payload) {
  post(std::move(event), std::move(payload), EventFilter::window(std::move(window_label)));
}

void EventHub::post(std::string event, base::json::Value payload, EventFilter filter) {
  auto job = [event = std::move(event), payload = std::move(payload),
              filter = std::move(filter)](Shared& shared) {
    for (auto& [label, script] : delivery_scripts(shared.registry, event, payload, filter)) {
      shared.web_views.evaluate(std::move(label), std::move(script));
    }
  };
  bool start = false;
  {
    std::lock_guard lock(shared_->queue_mutex);
    shared_->queue.push_back(std::move(job));
    start = !std::exchange(shared_->draining, true);
  }
  if (start) shared_->tasks.submit([shared = shared_] { Shared::drain(shared); });
}

}  // namespace kelvora::bridge
