/*
 * Carries values from a command to a page callback by evaluating scripts in the page's web view.
 * Each send takes an index from the counter its channel's copies share, then either writes the
 * value into the script or stores it in the hub's cache and sends a script that fetches it. The
 * hub ties each script to a document number: once `document_ended` raises that number, the check
 * passed along with older channels' scripts turns false, and the values cached for that web view
 * are dropped.
 */
#include "bridge/channel.h"

#include <utility>

#include "base/script_template.h"
#include "bridge/http_header.h"
#include "bridge/posted_message.h"
#include "bridge/web_view_page_scripts.h"

namespace kelvora::bridge {

std::uint32_t ChannelDataCache::store(std::string web_view_label, CommandResponse body) {
  const std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  // After the counter wraps, an id may still be in use; the new value then replaces the old one.
  entries_.insert_or_assign(id, Entry{std::move(web_view_label), std::move(body)});
  return id;
}

std::optional<CommandResponse> ChannelDataCache::take(std::uint32_t id,
                                                      std::string_view web_view_label) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  // An id kept for another web view looks the same as an unknown one, and its entry stays for the
  // page it was meant for.
  if (it == entries_.end() || it->second.web_view_label != web_view_label) return std::nullopt;
  CommandResponse body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

void ChannelDataCache::discard(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ChannelDataCache::forget_web_view(std::string_view web_view_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_,
                [&](const auto& entry) { return entry.second.web_view_label == web_view_label; });
}

std::size_t ChannelDataCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

struct Channel::State {
  std::shared_ptr<ChannelHub> hub;
  std::uint32_t id = 0;
  WebViewRef web_view;
  std::uint64_t document = 0;
  std::atomic<std::size_t> counter{0};

  State(std::shared_ptr<ChannelHub> owner, std::uint32_t callback, WebViewRef view,
        std::optional<std::uint64_t> made_in)
      : hub(std::move(owner)), id(callback), web_view(std::move(view)) {
    // With a number given, the channel belongs to that document even if the web view has moved on
    // since; its sends then fail the document check.
    document = made_in ? *made_in : hub->document(web_view.web_view_label);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The end message is handed over without waiting: the last holder may let go on
  // the main thread or after its loop has ended.
  ~State() {
    // The end message carries the count of sends as its index: after sends 0, 1 and 2 it says 3,
    // so the page can tell whether values are still on their way.
    hub->evaluate(web_view.web_view_label, document,
                  callback_call(id, "{ end: true, index: " + std::to_string(counter.load()) + " }"),
                  nullptr);
  }
};

Channel ChannelHub::open(std::uint32_t id, WebViewRef web_view,
                         std::optional<std::uint64_t> document) {
  return Channel(
      std::make_shared<Channel::State>(shared_from_this(), id, std::move(web_view), document));
}

void ChannelHub::evaluate(std::string web_view_label, std::uint64_t document, std::string script,
                          EvaluationDone done) {
  WebViewDirectory* web_views = web_views_.load();
  // After `detach` the pointer is null, and `done` hears the failure before this call returns.
  if (web_views == nullptr) {
    if (done) done(base::fail("webview not found"));
    return;
  }
  // The check compares document numbers when it is called, not now, and shares the hub so that it
  // can outlive this call.
  auto current = [hub = shared_from_this(), web_view_label, document] {
    return hub->document(web_view_label) == document;
  };
  web_views->evaluate_if(std::move(web_view_label), std::move(script), std::move(current),
                         std::string(kChannelDocumentGone), std::move(done));
}

std::uint64_t ChannelHub::document(std::string_view web_view_label) const {
  std::lock_guard lock(documents_mutex_);
  auto it = documents_.find(std::string(web_view_label));
  // A web view that has had no document end counts as 0; its first `document_ended` makes it 1.
  return it == documents_.end() ? 0 : it->second;
}

void ChannelHub::document_ended(std::string_view web_view_label) {
  {
    // The number rises before the cache is emptied, so a value that an old channel stores after
    // the emptying belongs to a script whose check already fails, and the failed outcome discards
    // it.
    std::lock_guard lock(documents_mutex_);
    ++documents_[std::string(web_view_label)];
  }
  cache_.forget_web_view(web_view_label);
}

std::uint32_t Channel::id() const noexcept { return state_->id; }

const WebViewRef& Channel::web_view() const noexcept { return state_->web_view; }

void Channel::send(const base::json::Value& value, EvaluationDone done) const {
  send_json_text(base::json::write(value), std::move(done));
}

void Channel::send_json_text(std::string json_text, EvaluationDone done) const {
  send_body(CommandResponse::ok_json_text(std::move(json_text)), std::move(done));
}

void Channel::send_bytes(Bytes bytes, EvaluationDone done) const {
  send_body(CommandResponse::bytes(std::move(bytes)), std::move(done));
}

namespace {

bool is_inline(const CommandResponse& body) {
  // A raw value of 1023 bytes goes inline and one of 1024 is fetched; JSON goes inline at 8191
  // bytes and is fetched at 8192.
  return body.kind == CommandResponse::Kind::kRaw ? body.raw.size() < kInlineRawLimit
                                                  : body.json.size() <= kInlineJsonMax;
}

// The page collects a cached value itself and hands it to the channel callback
// under the index it was sent with.
std::string fetch_script(std::uint32_t channel, std::uint32_t data, std::string_view index) {
  return "window.__BRIDGE_INTERNALS__.invoke(" + base::json::quote(kFetchChannelDataCommand) +
         ", null, { headers: { '" + std::string(kChannelIdHeader) + "': '" + std::to_string(data) +
         "' } }).then((response) => " +
         callback_call(channel, "{ message: response, index: " + std::string(index) + " }") +
         ", (error) => console.error(error))";
}

}  // namespace

void Channel::send_body(CommandResponse body, EvaluationDone done) const {
  // The index is taken before the route is chosen, so a fetched value that arrives after a later
  // inline one still carries its own place.
  const std::string index = std::to_string(state_->counter.fetch_add(1));
  const std::string& label = state_->web_view.web_view_label;
  if (is_inline(body)) {
    // JSON goes through JSON.parse, not as a literal: in a literal a "__proto__"
    // member would set the value's prototype instead of being a member.
    const bool raw = body.kind == CommandResponse::Kind::kRaw;
    const std::string value = raw ? "new Uint8Array([" + comma_separated(body.raw) + "]).buffer"
                                  : base::json_parse_expression(std::string_view(body.json));
    state_->hub->evaluate(
        label, state_->document,
        callback_call(state_->id, "{ message: " + value + ", index: " + index + " }"),
        std::move(done));
    return;
  }
  ChannelDataCache& cache = state_->hub->cache();
  const std::uint32_t data = cache.store(label, std::move(body));
  // A value whose script never ran cannot be fetched: keep nothing for it.
  state_->hub->evaluate(
      label, state_->document, fetch_script(state_->id, data, index),
      [hub = state_->hub, data, done = std::move(done)](base::Result<void> outcome) mutable {
        if (!outcome) hub->cache().discard(data);
        if (done) done(std::move(outcome));
      });
}

base::Result<std::uint32_t> read_channel_id(const base::json::Value& value) {
  if (value.is_string()) {
    std::string_view text = value.as_string();
    // The text `__CHANNEL__:7` gives 7; a missing prefix, or a rest that does not parse as a
    // 32-bit decimal, falls through to the error below.
    if (text.starts_with(kChannelPrefix)) {
      text.remove_prefix(kChannelPrefix.size());
      if (auto id = parse_decimal_u32(text)) return *id;
    }
  }
  const std::string shown = value.is_string() ? value.as_string() : base::json::write(value);
  return base::fail("invalid channel value `" + shown + "`, expected a string in the `" +
                    std::string(kChannelPrefix) + "ID` format");
}

base::Result<Channel> ArgReader<Channel>::read(const Invocation& invocation,
                                               const base::json::Value& value) {
  auto id = KELVORA_TRY(read_channel_id(value));
  if (invocation.channels == nullptr) return base::fail("channels are not available here");
  return invocation.channels->open(id, invocation.web_view, invocation.document);
}

}  // namespace kelvora::bridge
