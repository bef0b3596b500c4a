// The path commands take any text a page sends. Their answers must keep the promises
// the pages rely on: normalising is stable and never turns a relative path into an
// absolute one, resolving always gives an absolute normal path, a confined path never
// leads out of its folder, and names never contain a separator. Lines of the input
// are the paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/lexical_path.h"
#include "base/utf8.h"
#include "bridge/path_commands.h"

namespace {

using namespace kelvora;

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_dot_names(std::string_view path) {
  for (std::string_view name : base::path_names(path)) {
    if (name == "." || name == "..") return true;
  }
  return false;
}

void check_one(std::string_view path) {
  const bool utf8 = base::is_valid_utf8(path);
  const bool absolute = base::is_absolute_path(path);

  const std::string normal = bridge::normalize_path(path);
  require(base::is_absolute_path(normal) == absolute);
  require(bridge::normalize_path(normal) == normal);
  require(normal.find("//") == std::string::npos);
  require(!utf8 || base::is_valid_utf8(normal));

  const std::string inside = base::append_path("/res", bridge::confined_path(path));
  require(!has_dot_names(inside));
  const std::string settled = base::normalize_lexically(inside);
  require(settled == "/res" || settled.starts_with("/res/"));

  if (auto parent = bridge::path_dirname(path)) {
    require(base::is_absolute_path(*parent) == absolute);
    require(parent->size() < path.size());
    require(!utf8 || base::is_valid_utf8(*parent));
  }
  if (auto name = bridge::path_basename(path, std::nullopt)) {
    require(!name->empty() && name->find('/') == std::string::npos);
    require(*name != "." && *name != "..");
    require(!utf8 || base::is_valid_utf8(*name));
    auto extension = bridge::path_extname(path);
    if (extension) {
      require(extension->find('/') == std::string::npos);
      require(extension->find('.') == std::string::npos);
      require(name->ends_with("." + *extension));
      const std::string ext = "." + *extension;
      require(*bridge::path_basename(path, ext) + ext == *name);
    }
  } else {
    require(!bridge::path_extname(path).has_value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    paths.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& path : paths) check_one(path);

  const std::string joined = bridge::join_paths(paths);
  bool first_absolute = false;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    first_absolute = base::is_absolute_path(path);
    break;
  }
  require(!joined.empty() && base::is_absolute_path(joined) == first_absolute);
  require(joined == "." || !has_dot_names(joined));

  auto resolved = bridge::resolve_paths(paths, [] { return base::Result<std::string>("/cwd"); });
  require(resolved.has_value() && base::is_absolute_path(*resolved));
  require(!has_dot_names(*resolved) && base::normalize_lexically(*resolved) == *resolved);
  return 0;
}
