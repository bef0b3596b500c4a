#pragma once

// The fallback path of the command transport: a command posted as text to the "ipc"
// script message channel, answered by a callback expression evaluated in the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"
#include "bridge/command.h"

namespace kelvora::bridge {

inline constexpr std::string_view kIpcMessageChannel = "ipc";

// A command posted to the "ipc" message channel: one JSON object.
base::Result<CommandRequest> parse_posted_message(std::string_view text,
                                                  const base::Url& frame_url);

// `window.__BRIDGE_INTERNALS__.runCallback(<id>, <value>)` with a script expression
// inserted as it is.
std::string callback_call(std::uint32_t id, std::string_view value_expression);
// The same for a JSON text; large
// object and array texts are embedded through JSON.parse of a string literal.
std::string callback_expression(std::uint32_t id, std::string_view json_text);
// The script that answers a posted command in the page.
std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error);

}  // namespace kelvora::bridge
