#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_decode.h"
#include "bridge/access_table.h"
#include "bridge/command.h"
#include "bridge/web_view_directory.h"

namespace kelvora::bridge {

class ChannelHub;

// One routed command as a service receives it: the request with its bare command
// name, where it came from, the grants that allowed it, and its one answer. A
// service that takes the command moves the responder out and answers, now or later.
struct Invocation {
  CommandRequest request;
  WebViewRef web_view;
  Grants grants;
  CommandResponder responder;
  // Where channel arguments are opened; null where the router was given none.
  ChannelHub* channels = nullptr;
  // The document the web view showed when the command arrived: its channels belong
  // to that one, even when another has committed before the command runs.
  std::optional<std::uint64_t> document{};

  const std::string& command() const noexcept { return request.command; }
};

namespace detail {
base::Error args_error(std::string_view key, std::string_view command, std::string_view message);
}

// How an argument is read from its JSON value. Most types need the value alone; a
// type bound to the sending page (a channel) specialises this to read the invocation
// too. The error is the bare message, without the "invalid args" frame.
template <class T>
struct ArgReader {
  static base::Result<T> read(const Invocation& /*invocation*/, const base::json::Value& value) {
    return base::json::decode<T>(value);
  }
};

// Reads the argument `key` (camelCase) of the command's payload. A bytes payload or
// a value of the wrong type gives the "invalid args" text; a missing key gives none.
template <class T>
base::Result<std::optional<T>> optional_arg(const Invocation& invocation, std::string_view key) {
  const CommandRequest& request = invocation.request;
  const base::json::Value* payload = request.json_body();
  if (payload == nullptr) {
    return std::unexpected(detail::args_error(key, request.command,
                                              "command " + request.command +
                                                  " expected a value for key " + std::string(key) +
                                                  " but the IPC call used a bytes payload"));
  }
  const base::json::Value* value = payload->find(key);
  if (value == nullptr) return std::optional<T>();
  auto decoded = ArgReader<T>::read(invocation, *value);
  if (!decoded) {
    return std::unexpected(detail::args_error(key, request.command, decoded.error().message));
  }
  return std::optional<T>(std::move(*decoded));
}

// The same for an argument the command cannot do without.
template <class T>
base::Result<T> arg(const Invocation& invocation, std::string_view key) {
  auto value = KELVORA_TRY(optional_arg<T>(invocation, key));
  if (!value.has_value()) {
    const std::string& command = invocation.request.command;
    return std::unexpected(detail::args_error(
        key, command, "command " + command + " missing required key " + std::string(key)));
  }
  return std::move(*value);
}

}  // namespace kelvora::bridge
