#pragma once

#include <string>
#include <string_view>

namespace kelvora::bridge {

// A command as a page names it: "plugin:<service>|<command>" for a service command,
// any other text for an application command. Text after a second "|" is kept in the
// full name (so the access table never finds it) but is not part of the command.
class CommandName {
 public:
  static constexpr std::string_view kServicePrefix = "plugin:";

  explicit CommandName(std::string full);

  // "plugin:<service>|<command>".
  static std::string of(std::string_view service, std::string_view command);

  const std::string& full() const noexcept { return full_; }
  bool is_service_command() const noexcept { return service_command_; }
  // Empty for an application command.
  std::string_view service() const noexcept;
  // The bare command name; for an application command, the full name.
  std::string_view command() const noexcept;

 private:
  std::string full_;
  bool service_command_ = false;
  std::size_t service_length_ = 0;
  std::size_t command_start_ = 0;
  std::size_t command_length_ = 0;
};

}  // namespace kelvora::bridge
