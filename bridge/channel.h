#pragma once

// Channels: a command streams any number of values to one page callback for as long
// as it holds the channel. Small values travel inside the evaluated script; larger
// ones wait in the data cache until the page fetches them with the channel service.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/json.h"
#include "bridge/command.h"
#include "bridge/invocation.h"
#include "bridge/web_view_directory.h"

namespace kelvora::bridge {

inline constexpr std::string_view kChannelService = "__BRIDGE_CHANNEL__";
inline constexpr std::string_view kChannelFetch = "fetch";
inline constexpr std::string_view kChannelIdHeader = "Bridge-Channel-Id";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Raw values shorter than this and JSON texts up to `kInlineJsonMax` bytes go into
// the delivery script; anything larger is fetched by the page.
inline constexpr std::size_t kInlineRawLimit = 1024;
inline constexpr std::size_t kInlineJsonMax = 8191;

// Values waiting for the page's fetch, each for the web view it was sent to. Ids
// come from one counter that wraps after 4294967295.
class ChannelDataCache {
 public:
  std::uint32_t store(std::string web_view_label, CommandResponse body);
  // Removes and returns the value, only for the web view it was kept for.
  std::optional<CommandResponse> take(std::uint32_t id, std::string_view web_view_label);
  void discard(std::uint32_t id);
  // Drops the values of a web view whose document is gone (a new document was
  // committed, or the web view closed): no later fetch can ask for them.
  void forget_web_view(std::string_view web_view_label);
  std::size_t size() const;

 private:
  struct Entry {
    std::string web_view_label;
    CommandResponse body;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
  std::atomic<std::uint32_t> next_id_{0};
};

class Channel;

// What channel handles reach: the web views and the data cache. Shared with every
// open channel, so that a handle kept past the application's end finds it detached
// instead of gone.
class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
  // Hubs are made by `create` only, so that `open` can always share its owner.
  struct Made {
    explicit Made() = default;
  };

 public:
  static std::shared_ptr<ChannelHub> create(WebViewDirectory& web_views) {
    return std::make_shared<ChannelHub>(Made{}, web_views);
  }
  ChannelHub(Made /*made*/, WebViewDirectory& web_views) : web_views_(&web_views) {}
  ChannelHub(const ChannelHub&) = delete;
  ChannelHub& operator=(const ChannelHub&) = delete;

  // A channel to callback `id` of `document` in `web_view` (by default the one it
  // shows now), its counter at 0.
  Channel open(std::uint32_t id, WebViewRef web_view,
               std::optional<std::uint64_t> document = std::nullopt);
  ChannelDataCache& cache() noexcept { return cache_; }
  // Evaluates in the web view while it still shows `document`; after `detach` every
  // evaluation fails at once.
  void evaluate(std::string web_view_label, std::uint64_t document, std::string script,
                EvaluationDone done);
  // The document a web view shows, counted by `document_ended`.
  std::uint64_t document(std::string_view web_view_label) const;
  // A new document committed in the web view, or it is gone: the channels of the
  // earlier one send nothing more, not even their end message.
  void document_ended(std::string_view web_view_label);
  // Called when the web views directory goes away, once no task runs any more.
  void detach() noexcept { web_views_.store(nullptr); }

 private:
  std::atomic<WebViewDirectory*> web_views_;
  ChannelDataCache cache_;
  mutable std::mutex documents_mutex_;
  std::unordered_map<std::string, std::uint64_t> documents_;
};

// What a send into a document that is gone hears.
inline constexpr std::string_view kChannelDocumentGone =
    "the page that opened this channel is gone";

// A handle to one page callback. Copies share one message counter; when the last
// copy goes, the page gets the end message.
class Channel {
 public:
  std::uint32_t id() const noexcept;
  const WebViewRef& web_view() const noexcept;

  // Each send takes the next index, also when it fails. `done` hears whether the
  // delivery script could be run in the page (the page's handling is not awaited).
  // Callable from any thread.
  void send(const base::json::Value& value, EvaluationDone done = nullptr) const;
  void send_json_text(std::string json_text, EvaluationDone done = nullptr) const;
  void send_bytes(Bytes bytes, EvaluationDone done = nullptr) const;

 private:
  friend class ChannelHub;
  struct State;
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void send_body(CommandResponse body, EvaluationDone done) const;

  std::shared_ptr<State> state_;
};

// The callback id of a channel reference: a string "__CHANNEL__:<id>".
base::Result<std::uint32_t> read_channel_id(const base::json::Value& value);

// A channel argument, opened for the web view that sent the command.
template <>
struct ArgReader<Channel> {
  static base::Result<Channel> read(const Invocation& invocation, const base::json::Value& value);
};

}  // namespace kelvora::bridge
