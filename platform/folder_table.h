#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/os_name.h"
#include "platform/process_environment.h"

namespace kelvora::platform {

// The folders a page can ask for by number; the numbers are what pages send.
enum class BaseDirectory : std::uint16_t {
  kAudio = 1,
  kCache,
  kConfig,
  kData,
  kLocalData,
  kDocument,
  kDownload,
  kPicture,
  kPublic,
  kVideo,
  kResource,
  kTemp,
  kAppConfig,
  kAppData,
  kAppLocalData,
  kAppCache,
  kAppLog,
  kDesktop,
  kExecutable,
  kFont,
  kHome,
  kRuntime,
  kTemplate,
};

inline constexpr std::uint16_t kBaseDirectoryCount = 23;

// The folder named by `code`; none for a number no folder has.
std::optional<BaseDirectory> base_directory(std::uint16_t code) noexcept;

// Where a folder's path starts.
enum class FolderRoot : std::uint8_t {
  kNone,        // this OS has no such folder
  kHome,        // the user's home folder
  kUserFolder,  // the desktop's user folder, else home followed by `below`
  kDataHome,    // $XDG_DATA_HOME, else ~/.local/share
  kConfigHome,  // $XDG_CONFIG_HOME, else ~/.config
  kCacheHome,   // $XDG_CACHE_HOME, else ~/.cache
  kStateHome,   // $XDG_STATE_HOME, else ~/.local/state
  kTemp,        // $TMPDIR, else /tmp
  kRuntime,     // $XDG_RUNTIME_DIR, none when unset
  kResources,   // the executable's folder followed by `below`, normalised
};

struct FolderRule {
  FolderRoot root = FolderRoot::kNone;
  // Appended to the root; a name "{id}" stands for the application identifier.
  std::string_view below;
  UserFolder user_folder = UserFolder::kDesktop;  // for FolderRoot::kUserFolder
};

struct FolderTable {
  // The rule of code n at index n - 1.
  std::array<FolderRule, kBaseDirectoryCount> rules;
  // An executable that does not sit in a `bin` folder is a run from the build tree,
  // whose resources are beside it rather than in the installed `below`.
  bool build_tree_resources = false;
};

const FolderTable& folder_table(Os os) noexcept;

inline constexpr std::string_view kUnknownPath = "unknown path";

// The folder `directory` names under `table` in `environment`, as the system's bytes.
// Fails with "unknown path" for a folder the OS does not have, whose home or
// variable is missing, or that is no absolute path of a folder (a relative home, a
// path below a file); the answer is normalised lexically.
base::Result<std::string> resolve_folder(const FolderTable& table, BaseDirectory directory,
                                         const ProcessEnvironment& environment,
                                         std::string_view identifier);

}  // namespace kelvora::platform
