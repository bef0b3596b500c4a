/*
 * Stores the event subscriptions of pages and works out which of them an emission reaches. Records
 * are kept per web view, then per event name, then by listener id, and an EventFilter judges each
 * record's target for both collecting and probing. One mutex guards the records and the
 * per-web-view document counters together, so an addition can compare the document number and
 * store its record in a single step. A caller that may be overtaken by a page change reads the
 * number first and passes it to add. The last part turns the JSON form of a target back into the
 * struct.
 */
#include "bridge/listener_registry.h"

#include <array>
#include <variant>

namespace kelvora::bridge {

namespace {

using Kind = ListenerTarget::Kind;

// Indexed by the numeric value of Kind in to_json and reused as the variant names for decoding, so
// the order must follow the enum: kWindow is 3 and gives "Window".
constexpr std::array<std::string_view, 6> kKindNames = {"Any",    "AnyLabel", "App",
                                                        "Window", "Webview",  "WebviewWindow"};

bool has_label(Kind kind) { return kind != Kind::kAny && kind != Kind::kApp; }

// The filter table: whether a subscription with target `record` wants an emission
// aimed at `target`.
bool target_reaches(const ListenerTarget& target, const ListenerTarget& record) {
  switch (target.kind) {
    case Kind::kAny:
      return true;
    case Kind::kApp:
      return record.kind == Kind::kApp;
    case Kind::kAnyLabel:
      return has_label(record.kind) && record.label == target.label;
    case Kind::kWindow:
    case Kind::kWebView:
    case Kind::kWebViewWindow:
      // Apart from AnyLabel the kind must match exactly: an emission to Window "main" reaches
      // records for Window "main" and AnyLabel "main", but not WebviewWindow "main".
      return (record.kind == Kind::kAnyLabel || record.kind == target.kind) &&
             record.label == target.label;
  }
  return false;
}

}  // namespace

base::json::Value ListenerTarget::to_json() const {
  base::json::Value out = base::json::Value::object();
  out.set("kind", kKindNames[static_cast<std::size_t>(kind)]);
  if (has_label(kind)) out.set("label", label);
  return out;
}

bool EventFilter::aims_at(const ListenerTarget& record) const {
  // Tested before the mode, so an "Any" record does not count as aimed at even under kNone, which
  // accepts the other kinds.
  if (record.kind == Kind::kAny) return false;
  switch (mode_) {
    case Mode::kNone:
      return true;
    case Mode::kTo:
      return target_reaches(target_, record);
    case Mode::kWindow:
      return (record.kind == Kind::kWindow || record.kind == Kind::kWebViewWindow) &&
             record.label == target_.label;
  }
  return false;
}

bool EventFilter::passes(const ListenerTarget& record) const {
  return record.kind == Kind::kAny || aims_at(record);
}

std::uint64_t ListenerRegistry::document(std::string_view web_view) const {
  std::lock_guard lock(mutex_);
  auto it = documents_.find(web_view);
  // A web view that was never forgotten has no entry and counts as document 0, the same default
  // that add compares with.
  return it == documents_.end() ? 0 : it->second;
}

ListenerRegistry::Added ListenerRegistry::add(std::string_view web_view, std::string_view event,
                                              ListenerTarget target, std::uint32_t id,
                                              std::optional<std::uint64_t> document) {
  std::lock_guard lock(mutex_);
  // Compared under the lock that also covers the insertion, so forget_web_view cannot run between
  // the check and the store.
  if (document) {
    auto current = documents_.find(web_view);
    if ((current == documents_.end() ? 0 : current->second) != *document) {
      return Added::kDocumentReplaced;
    }
  }
  auto view = web_views_.try_emplace(std::string(web_view)).first;
  // The limit is tested before the id is looked up, so a full web view gets kFull even for an id
  // it already holds.
  if (view->second.total >= kMaxListenersPerWebView) return Added::kFull;
  auto records = view->second.events.try_emplace(std::string(event)).first;
  // The second member is true only for a new id; adding a known id replaces its target and leaves
  // the total as it was.
  if (records->second.insert_or_assign(id, std::move(target)).second) ++view->second.total;
  return Added::kKept;
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, view] : web_views_) {
    auto records = view.events.find(event);
    if (records == view.events.end()) continue;
    // The erase gives 0 or 1, which keeps the total equal to the number of records over the view's
    // events.
    view.total -= records->second.erase(id);
    if (records->second.empty()) view.events.erase(records);
  }
}

void ListenerRegistry::forget_web_view(std::string_view web_view) {
  std::lock_guard lock(mutex_);
  if (auto view = web_views_.find(web_view); view != web_views_.end()) web_views_.erase(view);
  // The counter outlives the records. A missing entry starts at 0 and is raised at once, so after
  // the first call the document is 1 and an add that carries 0 is refused.
  ++documents_.try_emplace(std::string(web_view), 0).first->second;
}

std::vector<ListenerRegistry::Delivery> ListenerRegistry::collect(std::string_view event,
                                                                  const EventFilter& filter) const {
  std::vector<Delivery> out;
  std::lock_guard lock(mutex_);
  for (const auto& [label, view] : web_views_) {
    auto records = view.events.find(event);
    if (records == view.events.end()) continue;
    // Both maps are ordered, so the ids of a delivery come out ascending.
    Delivery delivery{label, {}};
    for (const auto& [id, target] : records->second) {
      if (filter.passes(target)) delivery.ids.push_back(id);
    }
    if (!delivery.ids.empty()) out.push_back(std::move(delivery));
  }
  return out;
}

bool ListenerRegistry::has_aimed_listener(std::string_view event, const EventFilter& filter) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, view] : web_views_) {
    auto records = view.events.find(event);
    if (records == view.events.end()) continue;
    for (const auto& [id, target] : records->second) {
      if (filter.aims_at(target)) return true;
    }
  }
  return false;
}

std::size_t ListenerRegistry::count(std::string_view web_view, std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto view = web_views_.find(web_view);
  if (view == web_views_.end()) return 0;
  auto records = view->second.events.find(event);
  return records == view->second.events.end() ? 0 : records->second.size();
}

std::size_t ListenerRegistry::count(std::string_view web_view) const {
  std::lock_guard lock(mutex_);
  auto view = web_views_.find(web_view);
  return view == web_views_.end() ? 0 : view->second.total;
}

}  // namespace kelvora::bridge

namespace kelvora::base::json {

namespace {

// What a target carries besides its kind.
struct TargetLabel {
  std::string label;
};

// The kinds in the order of ListenerTarget::Kind.
using TargetVariant = std::variant<std::monostate, TargetLabel, std::monostate, TargetLabel,
                                   TargetLabel, TargetLabel>;

}  // namespace

template <>
struct Record<TargetLabel> {
  static constexpr std::string_view kName = "TargetLabel";
  static constexpr auto kFields = std::make_tuple(field("label", &TargetLabel::label).required());
};

template <>
struct Union<TargetVariant> {
  static constexpr std::string_view kName = "ListenerTarget";
  static constexpr std::string_view kTag = "kind";
  static constexpr std::array<std::string_view, 6> kVariants = bridge::kKindNames;
};

Decoded<bridge::ListenerTarget> Decoder<bridge::ListenerTarget>::decode(const Value& value) {
  auto decoded = KELVORA_TRY(Decoder<TargetVariant>::decode(value));
  bridge::ListenerTarget target;
  // The position of the alternative is the enum value: "Webview" is the fifth name, index 4, which
  // is kWebView. The held type would not do, because several kinds share TargetLabel.
  target.kind = static_cast<bridge::ListenerTarget::Kind>(decoded.index());
  std::visit(
      [&target](auto& alternative) {
        if constexpr (std::is_same_v<std::decay_t<decltype(alternative)>, TargetLabel>) {
          target.label = std::move(alternative.label);
        }
      },
      decoded);
  return target;
}

}  // namespace kelvora::base::json
