#pragma once

#include <string>
#include <string_view>

#include "bridge/command_table.h"
#include "bridge/service.h"

namespace kelvora::bridge {

// Version of the page bridge that pages can ask for.
inline constexpr std::string_view kBridgeVersion = "1.0.0";

struct AppInfo {
  std::string version;
  std::string name;
  std::string identifier;
  // The package format recorded by the packaging step ("deb", ...), "app" otherwise.
  std::string bundle_type = "app";
};

// The `app` service: facts about the application. Its commands answer at once.
class AppService final : public TableService<AppService, Service> {
 public:
  explicit AppService(AppInfo info);

  static std::span<const Command<AppService>> commands() noexcept;

 private:
  // One of the facts in AppInfo.
  template <std::string AppInfo::*kFact>
  base::Result<void> fact(Invocation& invocation) const;
  base::Result<void> bridge_version(Invocation& invocation) const;

  AppInfo info_;
};

}  // namespace kelvora::bridge
