/*
 * Turns addresses the desktop hands over into an event for the pages and a list they can ask for
 * later. `initialise` reads the settings and takes the event hub; `on_open_urls` filters each
 * hand-over through `deep_links_of`, emits the result and stores it in `current_`, which `handle`
 * returns for `get_current`. The mutex guards `current_`, since that command is marked for the
 * task pool while hand-overs arrive on the main thread.
 */
#include "services/deep_link_service.h"

#include <array>

#include "base/url.h"

namespace kelvora::services {

namespace {

// `handle` compares against the same four names on its own, so a new command has to be added in
// both places; one left out here would be marked inline.
constexpr std::array<std::string_view, 4> kCommands = {"get_current", "register", "unregister",
                                                       "is_registered"};

}  // namespace

std::optional<std::vector<std::string>> deep_links_of(const DeepLinkSettings& settings,
                                                      std::span<const std::string> opened) {
  bool ours = false;
  std::vector<std::string> links;
  for (const std::string& text : opened) {
    if (!settings.is_own_scheme(text)) continue;
    // Set before parsing, so own-scheme strings that all fail to parse give an empty list rather
    // than nullopt.
    ours = true;
    if (auto url = base::Url::parse(text)) links.push_back(url->href());
  }
  if (!ours) return std::nullopt;
  return links;
}

DeepLinkService::DeepLinkService() : Service("deep-link") {}

bridge::Execution DeepLinkService::execution(std::string_view command) const {
  for (std::string_view known : kCommands) {
    if (command == known) return bridge::Execution::kTaskPool;
  }
  return bridge::Execution::kInline;
}

base::Result<void> DeepLinkService::initialise(bridge::ServiceContext& context,
                                               const base::json::Value& settings) {
  auto read = read_deep_link_settings(settings);
  if (!read) return std::unexpected(read.error());
  settings_ = std::move(*read);
  events_ = &context.events();
  return {};
}

bool DeepLinkService::handle(bridge::Invocation& invocation) {
  const std::string& command = invocation.command();
  if (command == "get_current") {
    std::optional<std::vector<std::string>> current;
    {
      // Copied under the lock, so the reply is built and sent without holding it.
      std::lock_guard lock(mutex_);
      current = current_;
    }
    // null means no hand-over is kept; an empty array means one was, but none of its links parsed.
    if (!current) {
      invocation.responder.resolve(nullptr);
      return true;
    }
    base::json::Value list = base::json::Value::array();
    for (std::string& url : *current) list.push_back(std::move(url));
    invocation.responder.resolve(list);
    return true;
  }
  if (command == "register" || command == "unregister" || command == "is_registered") {
    auto protocol = bridge::arg<std::string>(invocation, "protocol");
    if (!protocol) {
      invocation.responder.reject(protocol.error().message);
    } else {
      // The desktop learns the scheme from the installed desktop entry, not at run time.
      invocation.responder.reject("unsupported platform");
    }
    return true;
  }
  return false;
}

void DeepLinkService::on_open_urls(std::span<const std::string> urls) {
  auto links = deep_links_of(settings_, urls);
  if (!links) return;
  if (events_ != nullptr) {
    base::json::Value payload = base::json::Value::array();
    for (const std::string& link : *links) payload.push_back(link);
    events_->emit(std::string(kNewUrlEvent), std::move(payload));
  }
  std::lock_guard lock(mutex_);
  current_ = std::move(*links);
}

}  // namespace kelvora::services
