/*
 * Splits, normalises and joins paths by working on the text alone. Normalising collects views of
 * the names to keep, then builds a new string from them.
 */
#include "base/lexical_path.h"

namespace kelvora::base {

bool is_absolute_path(std::string_view path) noexcept { return path.starts_with('/'); }

// The views point into `path`, whose characters must outlive them. "/a//b/" gives "a" and "b".
std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// "/a/./b/../c" becomes "/a/c"; a relative "a/.." becomes an empty string, not ".".
std::string normalize_lexically(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view name : path_names(path)) {
    if (name == ".") continue;
    if (name == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(name);
  }
  std::string out = is_absolute_path(path) ? "/" : "";
  for (std::string_view name : kept) {
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += name;
  }
  return out;
}

std::string append_path(std::string_view folder, std::string_view path) {
  // Joining to an empty folder would put "/" in front and make a relative path absolute.
  if (is_absolute_path(path) || folder.empty()) return std::string(path);
  std::string out(folder);
  if (path.empty()) return out;
  if (!out.ends_with('/')) out += '/';
  out += path;
  return out;
}

}  // namespace kelvora::base
