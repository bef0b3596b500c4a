#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.h"

namespace kelvora::bridge {

// Which emissions an event subscription wants; also the target of `emit_to`.
struct ListenerTarget {
  enum class Kind : std::uint8_t { kAny, kAnyLabel, kApp, kWindow, kWebView, kWebViewWindow };

  Kind kind = Kind::kAny;
  std::string label;  // empty for kAny and kApp

  static ListenerTarget any() { return {}; }
  static ListenerTarget app() { return {Kind::kApp, {}}; }
  static ListenerTarget any_label(std::string label) { return {Kind::kAnyLabel, std::move(label)}; }
  static ListenerTarget window(std::string label) { return {Kind::kWindow, std::move(label)}; }
  static ListenerTarget web_view(std::string label) { return {Kind::kWebView, std::move(label)}; }
  static ListenerTarget web_view_window(std::string label) {
    return {Kind::kWebViewWindow, std::move(label)};
  }

  // {"kind": "Window", "label": "main"}, the shape pages send.
  base::json::Value to_json() const;

  friend bool operator==(const ListenerTarget&, const ListenerTarget&) = default;
};

// Which subscriptions an emission reaches. A subscription with the target "Any"
// passes every filter.
class EventFilter {
 public:
  // Every subscription: `emit` and the shell's emissions to all.
  static EventFilter none() { return EventFilter(Mode::kNone, {}); }
  // `emit_to` with this target.
  static EventFilter to(ListenerTarget target) { return EventFilter(Mode::kTo, std::move(target)); }
  // The window events: "Window" and "WebviewWindow" subscriptions with the label.
  static EventFilter window(std::string label) {
    return EventFilter(Mode::kWindow, ListenerTarget::window(std::move(label)));
  }
  // Drag events of a web view that fills its window: everything with its label.
  static EventFilter drag(std::string label) {
    return to(ListenerTarget::any_label(std::move(label)));
  }

  bool passes(const ListenerTarget& record) const;
  // The same without the rule that "Any" always passes: whether the subscription
  // names what this filter aims at.
  bool aims_at(const ListenerTarget& record) const;

 private:
  enum class Mode : std::uint8_t { kNone, kTo, kWindow };
  EventFilter(Mode mode, ListenerTarget target) : mode_(mode), target_(std::move(target)) {}

  Mode mode_;
  ListenerTarget target_;
};

// A web view holds at most this many subscriptions, so that a page cannot grow the
// shell without bound.
inline constexpr std::size_t kMaxListenersPerWebView = 10'000;

// The pages' event subscriptions, per web view and event name, behind one lock.
class ListenerRegistry {
 public:
  enum class Added : std::uint8_t { kKept, kDocumentReplaced, kFull };

  // The listener ids one delivery serves in one web view.
  struct Delivery {
    std::string web_view;
    std::vector<std::uint32_t> ids;

    friend bool operator==(const Delivery&, const Delivery&) = default;
  };

  // The next listener id: one counter for the whole shell, from 0, wrapping.
  std::uint32_t next_id() noexcept { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  // The document a web view shows, counted by `forget_web_view`.
  std::uint64_t document(std::string_view web_view) const;
  // Keeps the record, unless `document` is given and another document has replaced
  // that one since (the new document never held this listener), or the web view
  // already holds `kMaxListenersPerWebView`.
  Added add(std::string_view web_view, std::string_view event, ListenerTarget target,
            std::uint32_t id, std::optional<std::uint64_t> document = std::nullopt);
  // Drops the subscription `id` of `event` in every web view; unknown ones change nothing.
  void remove(std::string_view event, std::uint32_t id);
  // Drops every subscription of a web view: its document is gone.
  void forget_web_view(std::string_view web_view);

  // Per web view in label order, the ids of `event` that pass `filter`; web views
  // where none passes are left out.
  std::vector<Delivery> collect(std::string_view event, const EventFilter& filter) const;
  // Whether any web view has a subscription of `event` aimed at what `filter` aims at
  // ("Any" subscriptions do not count).
  bool has_aimed_listener(std::string_view event, const EventFilter& filter) const;
  // Subscriptions of `event` in `web_view`, for checks.
  std::size_t count(std::string_view web_view, std::string_view event) const;
  // Every subscription of `web_view`.
  std::size_t count(std::string_view web_view) const;

 private:
  using Records = std::map<std::uint32_t, ListenerTarget>;
  using ByEvent = std::map<std::string, Records, std::less<>>;
  struct WebViewListeners {
    ByEvent events;
    std::size_t total = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, WebViewListeners, std::less<>> web_views_;
  std::map<std::string, std::uint64_t, std::less<>> documents_;
  std::atomic<std::uint32_t> next_id_{0};
};

}  // namespace kelvora::bridge

namespace kelvora::base::json {

template <>
struct Decoder<bridge::ListenerTarget> {
  static Decoded<bridge::ListenerTarget> decode(const Value& value);
};

}  // namespace kelvora::base::json
