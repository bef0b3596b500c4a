#pragma once

#include <string>
#include <string_view>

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

// The `app` family: facts about the application. Its commands answer at once.
class AppFamily final : public Service {
 public:
  explicit AppFamily(AppInfo info);
  bool handle(Invocation& invocation) override;

 private:
  AppInfo info_;
};

}  // namespace kelvora::bridge
