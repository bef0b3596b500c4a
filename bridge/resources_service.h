#pragma once

#include <string_view>

#include "bridge/command_table.h"

namespace kelvora::bridge {

// The `resources` service: `close` lets go of any object a page made.
class ResourcesService final : public TableService<ResourcesService> {
 public:
  ResourcesService() : TableService("resources") {}

  static std::span<const Command<ResourcesService>> commands() noexcept;

 private:
  base::Result<void> close(Invocation& invocation) const;
};

}  // namespace kelvora::bridge
