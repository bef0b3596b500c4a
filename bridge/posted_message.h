#pragma once

// The fallback path of the command transport: a command posted as text to the "ipc"
// script message channel, answered by a callback expression evaluated in the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"
#include "bridge/command.h"

namespace kelvora::bridge {

inline constexpr std::string_view kIpcMessageChannel = "ipc";

// The longest message text taken, in UTF-16 code units: room for the largest command
// the scheme carries (a 64 MiB image as a JSON array of byte values), and no more.
inline constexpr std::size_t kMaxPostedMessage = std::size_t{300} << 20;
// The longest text of a command that reads no arguments (the channel fetch, which any
// page may send).
inline constexpr std::size_t kMaxBodilessMessage = std::size_t{64} << 10;

// What the start of a message says: the client writes `cmd`, `callback` and `error`
// first, so they are read without reading the payload that follows.
struct PostedHead {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
};
base::Result<PostedHead> read_posted_head(std::string_view text);

// The invoke key in the message's last member, read from the end of its text (`tail`,
// any end part of it that holds that member); none when the text does not end with
// one. The key is given as written, escapes and all.
std::optional<std::string_view> read_posted_key(std::string_view tail);

// A command posted to the "ipc" message channel: one JSON object. With
// `byte_argument`, a byte array of that name in the payload is read into
// CommandRequest::byte_argument and left out of the payload (see read_ipc_body).
base::Result<CommandRequest> parse_posted_message(std::string_view text, const base::Url& frame_url,
                                                  std::string_view byte_argument = {});

// `window.__BRIDGE_INTERNALS__.runCallback(<id>, <value>)` with a script expression
// inserted as it is.
std::string callback_call(std::uint32_t id, std::string_view value_expression);
// The same for a JSON text; object and array texts are embedded through JSON.parse of
// a string literal.
std::string callback_expression(std::uint32_t id, std::string_view json_text);
// The script that answers a posted command in the page.
std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error);

}  // namespace kelvora::bridge
