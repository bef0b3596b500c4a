#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bridge/invocation.h"
#include "bridge/permissions.h"
#include "bridge/service.h"
#include "bridge/window_command.h"

namespace kelvora::bridge {

// What a service does with a command of its table.
enum class Serving : std::uint8_t {
  kServed,   // carried out by the row's handler
  kRefused,  // known but not carried out for pages: answered `not_available` at once
  kListed,   // only listed in the catalogue; the service leaves it to the router
};

// One command of a service, declared once: its name, the member function that
// carries it out, where it runs, the argument that may come as bytes, and whether
// its allow- permission is in the service's default set. A handler's error is the
// page's answer; on success the handler has answered or handed the responder on.
// Services keep no state between commands, so their handlers are const; a service
// that keeps some (a registry, a rate) has changing ones.
template <class ServiceClass>
struct Command {
  using Handler = base::Result<void> (ServiceClass::*)(Invocation&) const;
  using ChangingHandler = base::Result<void> (ServiceClass::*)(Invocation&);

  template <class Member>
  requires std::same_as<Member, Handler> || std::same_as<Member, ChangingHandler> ||
      std::same_as<Member, std::nullptr_t>
  constexpr Command(std::string_view command, Member member, Execution where = Execution::kTaskPool,
                    std::string_view bytes = {}, bool by_default = true,
                    Serving how = Serving::kServed)
      : name(command),
        execution(where),
        byte_argument(bytes),
        default_permission(by_default),
        serving(how) {
    if constexpr (std::same_as<Member, Handler>) handler = member;
    if constexpr (std::same_as<Member, ChangingHandler>) changing = member;
  }

  std::string_view name;
  Handler handler = nullptr;
  ChangingHandler changing = nullptr;
  Execution execution;
  std::string_view byte_argument;
  bool default_permission;
  Serving serving;
};

// A row of a command the service knows but does not carry out for pages.
template <class ServiceClass>
constexpr Command<ServiceClass> refused(std::string_view name) {
  return {name, nullptr, Execution::kInline, {}, false, Serving::kRefused};
}

// A row of a command the service only lists in the catalogue.
template <class ServiceClass>
constexpr Command<ServiceClass> listed(std::string_view name, bool default_permission) {
  return {name, nullptr, Execution::kInline, {}, default_permission, Serving::kListed};
}

// The catalogue's view of a service's table: its command names in sorted order and
// its default set's members in table order, each separated by spaces.
struct CommandWords {
  std::string commands;
  std::string defaults;
};

template <class ServiceClass>
CommandWords command_words(std::span<const Command<ServiceClass>> table) {
  std::vector<std::string_view> names;
  CommandWords words;
  for (const Command<ServiceClass>& command : table) {
    names.push_back(command.name);
    if (!command.default_permission) continue;
    if (!words.defaults.empty()) words.defaults += ' ';
    words.defaults += "allow-";
    words.defaults += permission_command_name(command.name);
  }
  std::ranges::sort(names);
  for (std::string_view name : names) {
    if (!words.commands.empty()) words.commands += ' ';
    words.commands += name;
  }
  return words;
}

// A service's words, read from its table once.
template <class ServiceClass>
const CommandWords& table_words() {
  static const CommandWords words = command_words(ServiceClass::commands());
  return words;
}

// A service whose commands are the rows of `ServiceClass::commands()`; `Base` is
// Service for services that answer at once, AppContextService for those that need
// the application's context.
template <class ServiceClass, class Base = AppContextService>
class TableService : public Base {
 public:
  bool handle(Invocation& invocation) final {
    const Command<ServiceClass>* command = find(invocation.command());
    if (command == nullptr || command->serving == Serving::kListed) return false;
    if (command->serving == Serving::kRefused) {
      invocation.responder.reject(not_available(this->name(), command->name));
      return true;
    }
    ServiceClass& service = static_cast<ServiceClass&>(*this);
    auto done = command->changing != nullptr ? (service.*(command->changing))(invocation)
                                             : (service.*(command->handler))(invocation);
    if (!done) invocation.responder.reject(done.error().message);
    return true;
  }
  Execution execution(std::string_view command) const final {
    const Command<ServiceClass>* found = find(command);
    return found != nullptr && found->serving == Serving::kServed ? found->execution
                                                                  : Execution::kInline;
  }
  std::string_view byte_argument(std::string_view command) const final {
    const Command<ServiceClass>* found = find(command);
    return found != nullptr ? found->byte_argument : std::string_view();
  }

 protected:
  explicit TableService(std::string name) : Base(std::move(name)) {}

 private:
  static const Command<ServiceClass>* find(std::string_view name) {
    const auto table = ServiceClass::commands();
    const auto found = std::ranges::find(table, name, &Command<ServiceClass>::name);
    return found != table.end() ? &*found : nullptr;
  }
};

}  // namespace kelvora::bridge
