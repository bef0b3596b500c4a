/*
 * Works on paths as text; only `resolve_paths` needs anything from outside, the current directory,
 * which it gets through a callback. Normalising, joining and resolving share one lexical
 * normalisation, while dirname, extname and basename work on a filtered list of the path's names.
 */
#include "bridge/path_commands.h"

#include <vector>

#include "base/lexical_path.h"

namespace kelvora::bridge {

namespace {

// A path's names as dirname and basename see them: "." names go, except a leading one
// of a relative path, which stands for the current directory.
std::vector<std::string_view> names_of(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::string_view name : base::path_names(path)) {
    // "./a/./b" keeps ".", "a" and "b", while "/./a" keeps just "a".
    if (name == "." && (!out.empty() || base::is_absolute_path(path))) continue;
    out.push_back(name);
  }
  return out;
}

bool is_normal_name(std::string_view name) { return name != "." && name != ".."; }

std::optional<std::string_view> last_normal_name(std::string_view path) {
  const auto names = names_of(path);
  // A path such as "a/.." ends in no usable name, so it has neither basename nor extension.
  if (names.empty() || !is_normal_name(names.back())) return std::nullopt;
  return names.back();
}

}  // namespace

std::string normalize_path(std::string_view path) {
  std::string out = base::normalize_lexically(path);
  const bool ends_with_separator = path.ends_with('/');
  // Where normalising leaves nothing, the input decides: for "a/.." the text stays empty, for
  // "a/../" it ends as "./".
  if (out.empty()) {
    std::string_view bare = path;
    while (bare.ends_with('/')) bare.remove_suffix(1);
    if (bare == "..") {
      out = "..";
    } else if (bare == "." || ends_with_separator) {
      // A relative path that ended in "/" and came to nothing is the current
      // directory: appending "/" to the empty text would make it the root.
      out = ".";
    }
  }
  if (ends_with_separator && !out.ends_with('/')) out += '/';
  return out;
}

std::string join_paths(std::span<const std::string> paths) {
  std::string joined;
  for (const std::string& path : paths) {
    // An empty element adds nothing; taken as "/" it would make the result absolute.
    if (path.empty()) continue;
    joined += path;
    if (!path.ends_with('/')) joined += '/';
  }
  std::string out = base::normalize_lexically(joined);
  return out.empty() ? "." : out;
}

base::Result<std::string> resolve_paths(
    std::span<const std::string> paths,
    const std::function<base::Result<std::string>()>& current_directory) {
  std::optional<std::size_t> last_absolute;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Each absolute path discards what came before it: for "/a", "b", "/c", "d" the work starts at
    // index 2. The current directory is asked for only when no path is absolute.
    if (base::is_absolute_path(paths[i])) last_absolute = i;
  }
  std::string out;
  if (!last_absolute) {
    auto here = current_directory();
    if (!here) return base::fail("failed to read current dir: " + here.error().message);
    if (!base::is_absolute_path(*here)) {
      return base::fail("failed to read current dir: `" + *here + "` is not absolute");
    }
    out = std::move(*here);
  }
  for (std::size_t i = last_absolute.value_or(0); i < paths.size(); ++i) {
    out = base::append_path(out, paths[i]);
  }
  return base::normalize_lexically(out);
}

base::Result<std::string> path_dirname(std::string_view path) {
  auto names = names_of(path);
  if (names.empty()) return base::fail(std::string(kNoParent));
  // "/a" yields "/", and a lone relative "a" yields empty text, not an error.
  names.pop_back();
  std::string out = base::is_absolute_path(path) ? "/" : "";
  for (std::string_view name : names) out = base::append_path(out, name);
  return out;
}

base::Result<std::string> path_extname(std::string_view path) {
  const auto name = last_normal_name(path);
  const std::size_t dot = name ? name->rfind('.') : std::string_view::npos;
  // Without a name `dot` is already `npos`, so `name` is set past this test. A dot at the start
  // begins no extension: ".profile" fails, while "x.tar.gz" gives "gz" and "a." gives empty text.
  if (dot == std::string_view::npos || dot == 0) return base::fail(std::string(kNoExtension));
  return std::string(name->substr(dot + 1));
}

base::Result<std::string> path_basename(std::string_view path,
                                        std::optional<std::string_view> ext) {
  auto name = last_normal_name(path);
  if (!name) return base::fail(std::string(kNoBasename));
  // `ext` is matched as given, dot included: "a.txt" becomes "a" with ".txt", but "a." with "txt".
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return std::string(*name);
}

std::string confined_path(std::string_view path) {
  // Plain names replace the root and each step up: "/a" becomes "_root_/a", and "../a" becomes
  // "_up_/a".
  std::string out = base::is_absolute_path(path) ? "_root_" : "";
  for (std::string_view name : base::path_names(path)) {
    if (name == ".") continue;
    out = base::append_path(out, name == ".." ? "_up_" : name);
  }
  return out;
}

}  // namespace kelvora::bridge
