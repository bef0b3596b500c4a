/*
 * Builds the path for a new download: plain_file_name() strips the suggestion down to one file
 * name, and unique_download_path() joins it to the folder and counts upwards until the caller's
 * `exists` finds the path free.
 */
#include "platform/download_name.h"

namespace kelvora::platform {
namespace {

// "../a/.notes.txt" gives "notes.txt", while a name of dots and spaces alone, such as "..", ends
// up empty and becomes "download".
std::string plain_file_name(std::string_view suggested) {
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    // Control characters make names that file managers show badly.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name += c;
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "download" : name;
}

}  // namespace

std::string unique_download_path(std::string_view folder, std::string_view suggested,
                                 const std::function<bool(const std::string&)>& exists) {
  const std::string name = plain_file_name(suggested);
  std::string base = std::string(folder);
  if (base.empty() || base.back() != '/') base += '/';

  // "archive.tar.gz" numbers as "archive (1).tar.gz".
  std::size_t dot = name.find('.', 1);
  // A name without a dot, such as "README", is all stem and numbers as "README (1)".
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);

  std::string candidate = base + name;
  for (unsigned n = 1; exists(candidate); ++n) {
    candidate = base;
    candidate.append(stem).append(" (").append(std::to_string(n)).append(")").append(extension);
  }
  return candidate;
}

}  // namespace kelvora::platform
