#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::bridge {

// The path arithmetic of the `path` service, on the text of POSIX paths alone. Only
// `resolve_paths` reads anything: the current directory, through the caller.

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";

// Lexically normalised; "." and ".." alone stay as they are, and a path that ended
// in "/" keeps one at its end. The empty path stays empty.
std::string normalize_path(std::string_view path);

// The paths one below the other, normalised; "." when that leaves nothing.
std::string join_paths(std::span<const std::string> paths);

// The paths one below the other from the current directory, each absolute one
// starting afresh, normalised: always absolute. The current directory is asked for
// only when no path is absolute.
base::Result<std::string> resolve_paths(
    std::span<const std::string> paths,
    const std::function<base::Result<std::string>()>& current_directory);

// The path without its last name: "" for a single relative name.
base::Result<std::string> path_dirname(std::string_view path);
// The text after the last dot of the last name, when that dot is not its first
// character.
base::Result<std::string> path_extname(std::string_view path);
// The last name, without `ext` where it ends with it.
base::Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext);

// `path` as a path inside a folder it may not leave: the root becomes the name
// "_root_", each ".." the name "_up_", "." names go.
std::string confined_path(std::string_view path);

}  // namespace kelvora::bridge
