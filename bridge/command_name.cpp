/*
 * Splits a command's text once, in the constructor, and stores offsets rather than views;
 * service() and command() cut their views from full_ on each call, so those views last no longer
 * than the object.
 */
#include "bridge/command_name.h"

namespace kelvora::bridge {

CommandName::CommandName(std::string full) : full_(std::move(full)) {
  if (!full_.starts_with(kServicePrefix)) {
    command_length_ = full_.size();
    return;
  }
  service_command_ = true;
  const std::string_view rest = std::string_view(full_).substr(kServicePrefix.size());
  const std::size_t bar = rest.find('|');
  service_length_ = bar == std::string_view::npos ? rest.size() : bar;
  // Without a bar, "plugin:fs" has the service "fs" and an empty command.
  if (bar == std::string_view::npos) {
    command_start_ = full_.size();
    return;
  }
  const std::string_view tail = rest.substr(bar + 1);
  command_start_ = kServicePrefix.size() + bar + 1;
  // For "plugin:fs|read|x" the command starts at 7 + 2 + 1 = 10 and is 4 long; with no second bar,
  // min turns npos into the tail's size.
  command_length_ = std::min(tail.find('|'), tail.size());
}

std::string CommandName::of(std::string_view service, std::string_view command) {
  std::string out(kServicePrefix);
  out.append(service).append(1, '|').append(command);
  return out;
}

std::string_view CommandName::service() const noexcept {
  return std::string_view(full_).substr(kServicePrefix.size() * service_command_, service_length_);
}

std::string_view CommandName::command() const noexcept {
  return std::string_view(full_).substr(command_start_, command_length_);
}

}  // namespace kelvora::bridge
