#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/service.h"
#include "platform/application.h"
#include "services/deep_link_settings.h"

namespace kelvora::services {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The addresses of the desktop's own schemes in one hand-over, parsed and written
// the standard way; none when no string is of our schemes (then the hand-over is
// not a deep link at all). Strings of our schemes that do not parse are dropped.
std::optional<std::vector<std::string>> deep_links_of(const DeepLinkSettings& settings,
                                                      std::span<const std::string> opened);

// The `deep-link` service: links of the application's schemes opened by the desktop
// reach the pages as an event and stay current for `get_current`.
class DeepLinkService final : public bridge::TableService<DeepLinkService, bridge::Service>,
                              public platform::LifecycleObserver {
 public:
  DeepLinkService();

  static std::span<const bridge::Command<DeepLinkService>> commands() noexcept;

  base::Result<void> initialise(bridge::ServiceContext& context,
                                const base::json::Value& settings) override;

  // Main thread: emits to every page, then keeps the list, so a page that asks in
  // its listener already gets the new one.
  void on_open_urls(std::span<const std::string> urls) override;

 private:
  using Done = base::Result<void>;
  Done get_current(bridge::Invocation& invocation) const;
  // `register`, `unregister` and `is_registered`: the desktop learns the scheme from
  // the installed desktop entry, not at run time.
  Done unsupported(bridge::Invocation& invocation) const;

  DeepLinkSettings settings_;
  bridge::EventHub* events_ = nullptr;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

}  // namespace kelvora::services
