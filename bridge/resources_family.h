#pragma once

#include <string_view>

#include "bridge/command_table.h"

namespace kelvora::bridge {

// The `resources` family: `close` lets go of any object a page made.
class ResourcesFamily final : public TableFamily<ResourcesFamily> {
 public:
  ResourcesFamily() : TableFamily("resources") {}

  static std::span<const Command<ResourcesFamily>> commands() noexcept;

 private:
  base::Result<void> close(Invocation& invocation) const;
};

}  // namespace kelvora::bridge
