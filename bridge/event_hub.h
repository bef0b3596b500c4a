#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/task_pool.h"
#include "bridge/listener_registry.h"
#include "bridge/web_view_directory.h"

namespace kelvora::bridge {

// Names go into page scripts inside single quotes without escaping, so this rule is
// what keeps them there: Unicode letters and digits, `-`, `/`, `:` and `_` only.
inline constexpr std::string_view kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
bool is_valid_event_name(std::string_view name) noexcept;
// Longer names are refused: the registry keeps every name it is given.
inline constexpr std::size_t kMaxEventNameLength = 1'024;

// Adds one listener to the page's listener table.
std::string listen_script(std::string_view event, const ListenerTarget& target, std::uint32_t id,
                          std::uint32_t handler);
// Hands one emission to the page's dispatcher for the listeners `ids`.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

// An emission for the emitter's own page, carried by the answer to its command: the
// event data as the dispatcher takes it, and the listener ids it serves.
struct OwnDelivery {
  std::string event_data_json;
  std::vector<std::uint32_t> ids;
};

// Events between the shell and its pages: the subscriptions and their delivery. The
// `event` service serves the pages' commands through it; the shell's own parts emit
// window, web view and deep-link events through it.
class EventHub {
 public:
  EventHub(WebViewDirectory& web_views, base::TaskPool& tasks);
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  ListenerRegistry& listeners() noexcept;

  // Hands the delivery script to each web view other than `emitter` that has
  // listeners passing `filter`, in label order, waiting for none of them. What
  // `emitter`'s own listeners are to get is returned, for the answer to carry.
  std::optional<OwnDelivery> deliver(std::string_view event, const base::json::Value& payload,
                                     const EventFilter& filter, std::string_view emitter);

  // The shell's own emissions. Callable from any thread; they are built on the task
  // pool and reach each web view in the order they were asked for. Nobody hears of a
  // failed script. `event` must keep the name rule.
  void emit(std::string event, base::json::Value payload);
  void emit_to(ListenerTarget target, std::string event, base::json::Value payload);
  void emit_to_window(std::string window_label, std::string event, base::json::Value payload);

  // Whether a page subscribed to `event` aiming at what `filter` aims at; "Any"
  // subscriptions do not count (a window's close request asks this).
  bool has_aimed_listener(std::string_view event, const EventFilter& filter) const;

 private:
  // Kept alive by queued work, so a task that outlives the hub finds it.
  struct Shared;
  void post(std::string event, base::json::Value payload, EventFilter filter);

  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvora::bridge
