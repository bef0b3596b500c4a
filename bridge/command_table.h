#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/invocation.h"
#include "bridge/service.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

// One command of a family, declared once: its name, the member function that
// carries it out, where it runs, the argument that may come as bytes, and whether
// its allow- permission is in the family's default set. A handler's error is the
// page's answer; on success the handler has answered or handed the responder on.
template <class Family>
struct Command {
  using Handler = base::Result<void> (Family::*)(Invocation&) const;

  std::string_view name;
  Handler handler = nullptr;
  Execution execution = Execution::kTaskPool;
  std::string_view byte_argument = {};
  bool default_permission = true;
};

// The catalogue's view of a family's table: its command names in sorted order and
// its default set's members in table order, each separated by spaces.
struct CommandWords {
  std::string commands;
  std::string defaults;
};

template <class Family>
CommandWords command_words(std::span<const Command<Family>> table) {
  std::vector<std::string_view> names;
  CommandWords words;
  for (const Command<Family>& command : table) {
    names.push_back(command.name);
    if (!command.default_permission) continue;
    if (!words.defaults.empty()) words.defaults += ' ';
    words.defaults += "allow-";
    for (char c : command.name) words.defaults += c == '_' ? '-' : c;
  }
  std::ranges::sort(names);
  for (std::string_view name : names) {
    if (!words.commands.empty()) words.commands += ' ';
    words.commands += name;
  }
  return words;
}

// A window-system family whose commands are the rows of `Family::commands()`.
template <class Family>
class TableFamily : public WindowSystemFamily {
 public:
  Execution execution(std::string_view command) const final {
    const Command<Family>* found = find(command);
    return found != nullptr ? found->execution : Execution::kInline;
  }
  std::string_view byte_argument(std::string_view command) const final {
    const Command<Family>* found = find(command);
    return found != nullptr ? found->byte_argument : std::string_view();
  }

 protected:
  explicit TableFamily(std::string name) : WindowSystemFamily(std::move(name), {}) {}

 private:
  static const Command<Family>* find(std::string_view name) {
    const auto table = Family::commands();
    const auto found = std::ranges::find(table, name, &Command<Family>::name);
    return found != table.end() ? &*found : nullptr;
  }
  bool carries_out(std::string_view command) const final { return find(command) != nullptr; }
  void run(Invocation& invocation) const final {
    const Command<Family>* command = find(invocation.command());
    auto done = (static_cast<const Family&>(*this).*(command->handler))(invocation);
    if (!done) invocation.responder.reject(done.error().message);
  }
};

}  // namespace kelvora::bridge
