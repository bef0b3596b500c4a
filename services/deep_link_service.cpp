#include "services/deep_link_service.h"

#include "base/url.h"

namespace kelvora::services {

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

DeepLinkService::DeepLinkService() : TableService("deep-link") {}

std::span<const bridge::Command<DeepLinkService>> DeepLinkService::commands() noexcept {
  using F = DeepLinkService;
  using bridge::Execution;
  static constexpr bridge::Command<F> kTable[] = {
      {"get_current", &F::get_current, Execution::kTaskPool},
      {"register", &F::unsupported, Execution::kTaskPool, {}, false},
      {"unregister", &F::unsupported, Execution::kTaskPool, {}, false},
      {"is_registered", &F::unsupported, Execution::kTaskPool, {}, false},
  };
  return kTable;
}

base::Result<void> DeepLinkService::initialise(bridge::ServiceContext& context,
                                               const base::json::Value& settings) {
  settings_ = KELVORA_TRY(read_deep_link_settings(settings));
  events_ = &context.events();
  return {};
}

DeepLinkService::Done DeepLinkService::get_current(bridge::Invocation& invocation) const {
  std::optional<std::vector<std::string>> current;
  {
    std::lock_guard lock(mutex_);
    current = current_;
  }
  if (!current) {
    invocation.responder.resolve(nullptr);
    return {};
  }
  base::json::Value list = base::json::Value::array();
  for (std::string& url : *current) list.push_back(std::move(url));
  invocation.responder.resolve(list);
  return {};
}

DeepLinkService::Done DeepLinkService::unsupported(bridge::Invocation& invocation) const {
  KELVORA_TRY(bridge::arg<std::string>(invocation, "protocol"));
  return base::fail("unsupported platform");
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
