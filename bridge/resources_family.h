#pragma once

#include <string_view>

#include "bridge/window_command.h"

namespace kelvora::bridge {

// The `resources` family: `close` lets go of any object a page made.
class ResourcesFamily final : public WindowSystemFamily {
 public:
  ResourcesFamily() : WindowSystemFamily("resources", {}) {}

 private:
  bool carries_out(std::string_view command) const override { return command == "close"; }
  void run(Invocation& invocation) const override;
};

}  // namespace kelvora::bridge
