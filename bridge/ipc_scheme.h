#pragma once

// The primary path of the command transport: POST requests to the `ipc` scheme and
// their answers.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "base/media_type.h"
#include "base/url.h"
#include "bridge/command.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";

// What the headers of a command request say, read before its body.
struct IpcHeaders {
  std::string command;
  std::optional<base::MediaType> media_type;  // none: application/octet-stream
  std::string invoke_key;
  base::Url origin;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};

// Reads the request body, on the main thread while the request is handled.
using BodyReader = std::function<base::Result<Bytes>()>;

// The command a request's URL names: its path without the leading "/",
// percent-decoded. `ipc_command` takes the common form "ipc://localhost/<name>" with
// `plain_ipc_command`, which gives what the full parse `parsed_ipc_command` would, or
// nullopt for any URL it does not read that way.
std::string ipc_command(std::string_view url);
std::optional<std::string> plain_ipc_command(std::string_view url);
std::string parsed_ipc_command(std::string_view url);

// Reads the command, content type, invoke key, origin and callback ids, in that
// order; the first failure gives the text of the 500 answer.
std::expected<IpcHeaders, std::string> parse_ipc_headers(const platform::SchemeRequest& request);

// Reads and decodes the body by its content type. Only called for a command that may
// run: WebKit cannot read every kind of body a page can send, so nothing else reads
// one. A failed read is an error, never a shortened body. With `byte_argument` and
// `bytes`, a JSON body's top-level member of that name that holds a byte array is read
// into `*bytes` and left out of the value (see base::json::ByteMember).
base::Result<std::variant<base::json::Value, Bytes>> read_ipc_body(
    const IpcHeaders& headers, const BodyReader& read, std::string_view byte_argument = {},
    std::optional<Bytes>* bytes = nullptr);

// The two steps of read_ipc_body: whether the content type makes the body JSON (an
// error for a type that is neither JSON nor bytes), and the decoding of a body read
// whole, which may run on any thread.
base::Result<bool> ipc_body_is_json(const IpcHeaders& headers);
base::Result<std::variant<base::json::Value, Bytes>> decode_ipc_body(
    bool is_json, Bytes body, std::string_view byte_argument = {},
    std::optional<Bytes>* bytes = nullptr);

// Answers of the `ipc` scheme; each carries the access-control headers.
platform::SchemeResponse ipc_options_response();
platform::SchemeResponse ipc_method_not_allowed_response();
platform::SchemeResponse ipc_error_response(std::string_view text);
platform::SchemeResponse ipc_command_response(CommandResponse response);

}  // namespace kelvora::bridge
