#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::platform {

// The desktop's named user folders (the xdg-user-dirs set on Linux).
enum class UserFolder : std::uint8_t {
  kDesktop,
  kDocuments,
  kDownload,
  kMusic,
  kPictures,
  kPublicShare,
  kTemplates,
  kVideos,
};

// What the process was started with and where it runs: the facts that folder lookups
// need. Texts are the system's bytes, which need not be UTF-8; callers that hand them
// to a page check that themselves. Callable from any thread.
class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;

  // An environment variable's value; none when it is unset.
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
  // The user's home folder; none when it cannot be found.
  virtual std::optional<std::string> home() const = 0;
  // The folder the user's desktop settings name; none when they name none.
  virtual std::optional<std::string> user_folder(UserFolder folder) const = 0;
  // The absolute path of the running program.
  virtual base::Result<std::string> executable_path() const = 0;
  // The process's current directory, absolute.
  virtual base::Result<std::string> current_directory() const = 0;
  // Whether the absolute `path` is a folder or could become one: false when it, or
  // something it would sit below, exists as anything else (a file).
  virtual bool may_be_folder(std::string_view path) const = 0;
};

}  // namespace kelvora::platform
