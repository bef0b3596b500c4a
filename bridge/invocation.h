#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json_decode.h"
#include "bridge/access_table.h"
#include "bridge/command.h"

namespace kelvora::bridge {

// The sending web view and the window that holds it.
struct WebViewRef {
  std::string window_label;
  std::string webview_label;
};

// One routed command as a service receives it: the request with its bare command
// name, where it came from, the grants that allowed it, and its one answer. A
// service that takes the command moves the responder out and answers, now or later.
struct Invocation {
  CommandRequest request;
  WebViewRef webview;
  Grants grants;
  CommandResponder responder;

  const std::string& command() const noexcept { return request.command; }
};

namespace detail {
base::Error args_error(std::string_view key, std::string_view command, std::string_view message);
}

// Reads the argument `key` (camelCase) of the request payload. A missing key, a
// bytes payload or a value of the wrong type gives the "invalid args" text.
template <class T>
base::Result<std::optional<T>> optional_arg(const CommandRequest& request, std::string_view key) {
  const base::json::Value* payload = request.json_body();
  if (payload == nullptr) {
    return std::unexpected(detail::args_error(
        key, request.command,
        "command " + request.command + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
  }
  const base::json::Value* value = payload->find(key);
  if (value == nullptr) return std::optional<T>();
  auto decoded = base::json::decode<T>(*value);
  if (!decoded) {
    return std::unexpected(detail::args_error(key, request.command, decoded.error().message));
  }
  return std::optional<T>(std::move(*decoded));
}

template <class T>
base::Result<T> arg(const CommandRequest& request, std::string_view key) {
  auto value = optional_arg<T>(request, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->has_value()) {
    return std::unexpected(detail::args_error(
        key, request.command,
        "command " + request.command + " missing required key " + std::string(key)));
  }
  return std::move(**value);
}

}  // namespace kelvora::bridge
