#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::base {

// POSIX paths as text: "/" is the only separator, and nothing here looks at the file
// system, so symbolic links are not followed.

// Not empty and beginning with "/".
bool is_absolute_path(std::string_view path) noexcept;

// The names between separators, in order; empty names (from "//" or an end "/") are
// left out, "." and ".." are kept.
std::vector<std::string_view> path_names(std::string_view path);

// A leading "/" stays the root; "." names go; ".." removes the name kept before it,
// or nothing, so that a relative path never climbs above its start and an absolute
// one never above the root. The remaining names are joined by "/".
std::string normalize_lexically(std::string_view path);

// `path` below `folder`: an absolute `path` replaces the folder, an empty one adds
// nothing.
std::string append_path(std::string_view folder, std::string_view path);

}  // namespace kelvora::base
