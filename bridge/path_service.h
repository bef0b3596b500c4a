#pragma once

#include <optional>
#include <string>

#include "bridge/command_table.h"
#include "bridge/service.h"
#include "platform/folder_table.h"
#include "platform/os_name.h"
#include "platform/process_environment.h"

namespace kelvora::bridge {

// The `path` service: the user's and the application's folders by number, and path
// arithmetic with the rules of the shell's OS. Its commands answer at once.
class PathService final : public TableService<PathService, Service> {
 public:
  // `os` picks the folder table; `identifier` names the application's own folders.
  PathService(platform::Os os, std::string identifier);

  static std::span<const Command<PathService>> commands() noexcept;

  std::optional<std::string> page_script() const override;
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;

 private:
  using Done = base::Result<void>;
  Done resolve_directory(Invocation& invocation) const;
  Done resolve(Invocation& invocation) const;
  Done normalize(Invocation& invocation) const;
  Done join(Invocation& invocation) const;
  Done dirname(Invocation& invocation) const;
  Done extname(Invocation& invocation) const;
  Done basename(Invocation& invocation) const;
  Done is_absolute(Invocation& invocation) const;

  const platform::FolderTable& folders_;
  std::string identifier_;
  const platform::ProcessEnvironment* environment_ = nullptr;
};

}  // namespace kelvora::bridge
