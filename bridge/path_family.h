#pragma once

#include <optional>
#include <string>

#include "bridge/service.h"
#include "platform/folder_table.h"
#include "platform/os_name.h"
#include "platform/process_environment.h"

namespace kelvora::bridge {

// The `path` family: the user's and the application's folders by number, and path
// arithmetic with the rules of the shell's OS. Its commands answer at once.
class PathFamily final : public Service {
 public:
  // `os` picks the folder table; `identifier` names the application's own folders.
  PathFamily(platform::Os os, std::string identifier);

  std::optional<std::string> page_script() const override;
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;
  bool handle(Invocation& invocation) override;

 private:
  base::Result<base::json::Value> resolve_directory(const Invocation& invocation) const;
  base::Result<base::json::Value> resolve(const Invocation& invocation) const;

  const platform::FolderTable& folders_;
  std::string identifier_;
  const platform::ProcessEnvironment* environment_ = nullptr;
};

}  // namespace kelvora::bridge
