#include "platform/folder_table.h"

#include <algorithm>

#include "base/lexical_path.h"

namespace kelvora::platform {

namespace {

using enum FolderRoot;

// Rows are matched to BaseDirectory by position alone: the first is kAudio, the last kTemplate. A
// row inserted or moved shifts the meaning of those after it, and one missing at the end would
// silently be filled with a kNone rule.
constexpr FolderTable kLinuxFolders{
    {{
        {kUserFolder, "Music", UserFolder::kMusic},
        {kCacheHome, ""},
        {kConfigHome, ""},
        {kDataHome, ""},
        {kDataHome, ""},
        {kUserFolder, "Documents", UserFolder::kDocuments},
        {kUserFolder, "Downloads", UserFolder::kDownload},
        {kUserFolder, "Pictures", UserFolder::kPictures},
        {kUserFolder, "Public", UserFolder::kPublicShare},
        {kUserFolder, "Videos", UserFolder::kVideos},
        {kResources, "../share/kelvora"},
        {kTemp, ""},
        {kConfigHome, "{id}"},
        {kDataHome, "{id}"},
        {kDataHome, "{id}"},
        {kCacheHome, "{id}"},
        {kStateHome, "{id}/logs"},
        {kUserFolder, "Desktop", UserFolder::kDesktop},
        {kHome, ".local/bin"},
        {kDataHome, "fonts"},
        {kHome, ""},
        {kRuntime, ""},
        {kUserFolder, "Templates", UserFolder::kTemplates},
    }},
    true,
};

// Same row order as the Linux table. The kNone rows hold their place so that later codes still
// line up; asking for one ends in "unknown path".
constexpr FolderTable kMacosFolders{
    {{
        {kHome, "Music"},
        {kHome, "Library/Caches"},
        {kHome, "Library/Application Support"},
        {kHome, "Library/Application Support"},
        {kHome, "Library/Application Support"},
        {kHome, "Documents"},
        {kHome, "Downloads"},
        {kHome, "Pictures"},
        {kHome, "Public"},
        {kHome, "Movies"},
        {kResources, "../Resources"},
        {kTemp, ""},
        {kHome, "Library/Application Support/{id}"},
        {kHome, "Library/Application Support/{id}"},
        {kHome, "Library/Application Support/{id}"},
        {kHome, "Library/Caches/{id}"},
        {kHome, "Library/Logs/{id}"},
        {kHome, "Desktop"},
        {kNone, ""},
        {kHome, "Library/Fonts"},
        {kHome, ""},
        {kNone, ""},
        {kNone, ""},
    }},
    false,
};

// Only a whole name equal to "{id}" is replaced: "{id}/logs" with org.example.app gives
// "org.example.app/logs", while "{id}-old" would stay as it is.
std::string with_identifier(std::string_view below, std::string_view identifier) {
  constexpr std::string_view kId = "{id}";
  std::string out;
  for (std::string_view name : base::path_names(below)) {
    if (!out.empty()) out += '/';
    out += name == kId ? identifier : name;
  }
  return out;
}

// Relative XDG values count as unset, as the desktop's own tools treat them: they
// would name a different folder for every current directory.
std::optional<std::string> absolute_variable(const ProcessEnvironment& environment,
                                             std::string_view name) {
  auto value = environment.variable(name);
  if (!value || !base::is_absolute_path(*value)) return std::nullopt;
  return value;
}

// An empty home is refused like a missing one, since joining onto it would give a path that does
// not start at the user's folder.
base::Result<std::string> below_home(const ProcessEnvironment& environment,
                                     std::string_view below) {
  auto home = environment.home();
  if (!home || home->empty()) return base::fail(std::string(kUnknownPath));
  return base::append_path(*home, below);
}

// The fallback is relative to home, so a missing home matters only when the variable is unset or
// relative.
base::Result<std::string> xdg_home(const ProcessEnvironment& environment, std::string_view name,
                                   std::string_view fallback) {
  if (auto value = absolute_variable(environment, name)) return *value;
  return below_home(environment, fallback);
}

base::Result<std::string> resource_folder(const FolderTable& table,
                                          const ProcessEnvironment& environment,
                                          std::string_view below) {
  auto executable = environment.executable_path();
  if (!executable) {
    return base::fail("failed to read the location of the executable: " +
                      executable.error().message);
  }
  if (!base::is_absolute_path(*executable)) {
    return base::fail("failed to read the location of the executable: it is not absolute");
  }
  const std::string program = base::normalize_lexically(*executable);
  // For "/usr/bin/app" rfind gives 8, so the folder is "/usr/bin". For "/app" it gives 0, and the
  // minimum of 1 keeps the slash, so the folder is "/" and not empty.
  const std::string folder = program.substr(0, std::max<std::size_t>(program.rfind('/'), 1));
  if (table.build_tree_resources && !folder.ends_with("/bin")) return folder;
  // "/usr/bin" with "../share/kelvora" becomes "/usr/share/kelvora".
  return base::normalize_lexically(base::append_path(folder, below));
}

base::Result<std::string> then_below(base::Result<std::string> root, std::string_view below) {
  if (!root) return root;
  return base::append_path(*root, below);
}

// Only an absolute path that is, or could become, a folder is one; dots and
// doubled separators from the environment are taken out.
base::Result<std::string> folder_only(base::Result<std::string> path,
                                      const ProcessEnvironment& environment) {
  if (!path) return path;
  if (!base::is_absolute_path(*path)) return base::fail(std::string(kUnknownPath));
  std::string folder = base::normalize_lexically(*path);
  if (!environment.may_be_folder(folder)) return base::fail(std::string(kUnknownPath));
  return folder;
}

base::Result<std::string> rule_folder(const FolderTable& table, const FolderRule& rule,
                                      const ProcessEnvironment& environment,
                                      std::string_view identifier) {
  const std::string below = with_identifier(rule.below, identifier);
  switch (rule.root) {
    case kNone:
      break;
    case kHome:
      return below_home(environment, below);
    case kUserFolder:
      if (auto folder = environment.user_folder(rule.user_folder);
          folder && base::is_absolute_path(*folder)) {
        return *folder;
      }
      return below_home(environment, below);
    case kDataHome:
      return then_below(xdg_home(environment, "XDG_DATA_HOME", ".local/share"), below);
    case kConfigHome:
      return then_below(xdg_home(environment, "XDG_CONFIG_HOME", ".config"), below);
    case kCacheHome:
      return then_below(xdg_home(environment, "XDG_CACHE_HOME", ".cache"), below);
    case kStateHome:
      return then_below(xdg_home(environment, "XDG_STATE_HOME", ".local/state"), below);
    case kTemp:
      // An empty or relative TMPDIR would name a folder below the current directory.
      return base::append_path(absolute_variable(environment, "TMPDIR").value_or("/tmp"), below);
    case kRuntime:
      if (auto runtime = absolute_variable(environment, "XDG_RUNTIME_DIR")) {
        return base::append_path(*runtime, below);
      }
      break;
    case kResources:
      return resource_folder(table, environment, below);
  }
  return base::fail(std::string(kUnknownPath));
}

}  // namespace

std::optional<BaseDirectory> base_directory(std::uint16_t code) noexcept {
  // The enumerators run from 1 to 23 without gaps, so this range check is enough to make the cast
  // valid; 0 and 24 give none.
  if (code < 1 || code > kBaseDirectoryCount) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

const FolderTable& folder_table(Os os) noexcept {
  return os == Os::kMacos ? kMacosFolders : kLinuxFolders;
}

base::Result<std::string> resolve_folder(const FolderTable& table, BaseDirectory directory,
                                         const ProcessEnvironment& environment,
                                         std::string_view identifier) {
  const FolderRule& rule = table.rules.at(static_cast<std::size_t>(directory) - 1);
  return folder_only(rule_folder(table, rule, environment, identifier), environment);
}

}  // namespace kelvora::platform
