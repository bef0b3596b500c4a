#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"

namespace kelvora::testing {

// A process environment the test writes: variables, home, user folders, the
// executable and the current directory, each settable to missing or failing, and
// which paths are files.
class FakeEnvironment final : public platform::ProcessEnvironment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> home() const override { return home_folder; }
  std::optional<std::string> user_folder(platform::UserFolder folder) const override {
    auto it = user_folders.find(folder);
    if (it == user_folders.end()) return std::nullopt;
    return it->second;
  }
  base::Result<std::string> executable_path() const override { return executable; }
  base::Result<std::string> current_directory() const override { return current; }
  bool may_be_folder(std::string_view path) const override {
    for (const std::string& file : files) {
      if (path == file || (path.starts_with(file) && path.substr(file.size()).starts_with('/'))) {
        return false;
      }
    }
    return true;
  }

  std::map<std::string, std::string, std::less<>> variables;
  std::optional<std::string> home_folder = "/home/lan";
  std::map<platform::UserFolder, std::string> user_folders;
  base::Result<std::string> executable = "/usr/bin/kelvora";
  base::Result<std::string> current = "/home/lan/bài tập";
  // Paths that name something other than a folder; everything else may be one.
  std::vector<std::string> files;
};

}  // namespace kelvora::testing
