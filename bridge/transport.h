#pragma once

// The shell side of the command transport: the `ipc` scheme (primary path), the
// posted "ipc" message (fallback path), the answers on each path, and the built-in
// `bridge` asset scheme.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "bridge/command.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kAssetScheme = "bridge";
inline constexpr std::string_view kIpcMessageChannel = "ipc";

// Reads the request body on demand: the parser asks for it only after the headers
// that identify a page of this shell have been checked.
using BodyReader = std::function<base::Result<Bytes>()>;

// What becomes of a request's body, decided from its invoke key, origin and
// command once the headers have been read.
enum class BodyAccess : std::uint8_t {
  kWrongKey,  // not this run's key: the request is dropped, unread and unanswered
  kRead,      // the command may run: the body is read and parsed
  kSkip,      // the command will be refused (a foreign page it is not granted to):
              // the body is left unread and reads as empty
};
using BodyGate = std::function<BodyAccess(std::string_view key, const base::Url& origin,
                                          std::string_view command)>;

struct IpcParseFailure {
  std::string message;  // the body of the 500 answer
  // The invoke key is not this run's: the request is dropped without an answer, and
  // its body is never read.
  bool wrong_key = false;
};

// Parses a POST to the `ipc` scheme. The body is read only when `gate` allows it:
// WebKit cannot read every kind of body a page may send (a Blob body crashes it),
// so only requests that carry the key and may run their command, from a page
// entitled to it, ever have their bodies read.
std::expected<CommandRequest, IpcParseFailure> parse_ipc_request(
    const platform::SchemeRequest& request, const BodyReader& read_body, const BodyGate& gate);

// Answers of the `ipc` scheme; each carries the access-control headers.
platform::SchemeResponse ipc_options_response();
platform::SchemeResponse ipc_method_not_allowed_response();
platform::SchemeResponse ipc_error_response(std::string_view text);
platform::SchemeResponse ipc_command_response(const CommandResponse& response);

// A command posted to the "ipc" message channel.
base::Result<CommandRequest> parse_posted_message(std::string_view text,
                                                  const base::Url& frame_url);

// `window.__BRIDGE_INTERNALS__.runCallback(<id>, <value>)` for a JSON text; large
// object and array texts are embedded through JSON.parse of a string literal.
std::string callback_expression(std::uint32_t id, std::string_view json_text);
// The script that answers a posted command in the page.
std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error);

// The `bridge` scheme serves no assets in this application: every request is
// answered 500 "asset not found: <key>".
std::string asset_key(std::string_view request_url);
platform::SchemeResponse asset_response(std::string_view request_url,
                                        std::string_view page_url);

}  // namespace kelvora::bridge
