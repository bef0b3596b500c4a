#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::bridge {

// One key of the permission catalogue: a service name, "core", or "core:<service>".
// Every listed command has the permissions "allow-<command>" and "deny-<command>"
// (underscores written as hyphens); `defaults` lists the default set's members,
// plain names of the same key or fully qualified "<key>:<name>" identifiers.
struct PermissionKey {
  std::string_view key;
  std::string_view commands;  // separated by spaces
  std::string_view defaults;  // separated by spaces
};

// A command's name as its permissions spell it: underscores written as hyphens.
std::string permission_command_name(std::string_view command);

// The service whose commands a key lists: the key itself, or what follows "core:".
std::string_view key_service(std::string_view key);

struct CommandWords;

// A key whose command list and default set are read from a command table.
struct TableKey {
  std::string_view key;
  const CommandWords& (*words)();
};

// The catalogue of the keys written here, of the bridge's services and of `more`
// (the tables of the desktop services, which sit above the bridge), sorted by key.
// The application's is services::permission_catalogue().
std::vector<PermissionKey> build_catalogue(std::span<const TableKey> more);

// A grant of permissions to windows, web views and page contexts.
struct Capability {
  std::vector<std::string> windows;    // label patterns
  std::vector<std::string> web_views;  // label patterns
  bool local = true;
  std::vector<std::string> remote_urls;  // URL patterns of remote contexts
  std::vector<std::string> permissions;  // "<key>:<name>"
};

Capability application_capability();

}  // namespace kelvora::bridge
