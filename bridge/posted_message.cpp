/*
 * Turns a command that a page posted as text into a CommandRequest, and a command's response into
 * the script that runs the page's callback. On the way in, the decoders name the JSON fields and
 * refuse a message with a bad header; the request carries two callback ids, one for success and
 * one for error. On the way out, `fallback_answer_script` picks the id by the kind of response,
 * `callback_expression` decides how the JSON text is embedded, and `callback_call` puts the call
 * together.
 */
#include "bridge/posted_message.h"

#include "base/json_decode.h"
#include "base/script_template.h"
#include "bridge/http_header.h"

namespace kelvora::bridge {

using platform::HttpHeader;

namespace {

// Extra request headers a page may give in `options.headers`; each must be a valid
// HTTP header name and value.
struct HeaderList {
  std::vector<HttpHeader> headers;
};

struct PostedOptions {
  HeaderList headers;
  bool custom_protocol_ipc_blocked = false;
};

struct PostedMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  base::json::Value payload;
  std::optional<PostedOptions> options;
  std::string invoke_key;
};

}  // namespace
}  // namespace kelvora::bridge

namespace kelvora::base::json {

template <>
struct Decoder<bridge::HeaderList> {
  // One bad member refuses the whole message, so a request never goes on with part of its headers.
  static Decoded<bridge::HeaderList> decode(const Value& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    bridge::HeaderList out;
    for (const Member& member : value.as_object()) {
      if (!member.value.is_string()) return invalid_type(member.value, "a string");
      const std::string& text = member.value.as_string();
      if (!bridge::is_header_name(member.key) || !bridge::is_visible_text(text)) {
        return std::unexpected(
            DecodeError{"invalid header `" + member.key + "` `" + text + "`", member.value.end()});
      }
      out.headers.push_back({member.key, text});
    }
    return out;
  }
};

template <>
struct Record<bridge::PostedOptions> {
  static constexpr std::string_view kName = "Options";
  static constexpr auto kFields = std::make_tuple(
      field("headers", &bridge::PostedOptions::headers),
      field("customProtocolIpcBlocked", &bridge::PostedOptions::custom_protocol_ipc_blocked));
};

template <>
struct Record<bridge::PostedMessage> {
  static constexpr std::string_view kName = "Message";
  // The keys are the page's spelling and must match what it posts. Only `options` may be left out;
  // the request then has no extra headers.
  static constexpr auto kFields = std::make_tuple(
      field("cmd", &bridge::PostedMessage::cmd).required(),
      field("callback", &bridge::PostedMessage::callback).required(),
      field("error", &bridge::PostedMessage::error).required(),
      field("payload", &bridge::PostedMessage::payload).required(),
      field("options", &bridge::PostedMessage::options),
      field("__BRIDGE_INVOKE_KEY__", &bridge::PostedMessage::invoke_key).required());
};

}  // namespace kelvora::base::json

namespace kelvora::bridge {

base::Result<CommandRequest> parse_posted_message(std::string_view text,
                                                  const base::Url& frame_url) {
  auto message = base::json::decode_text<PostedMessage>(text);
  if (!message) return std::unexpected(message.error());
  std::vector<platform::HttpHeader> headers;
  if (std::optional<PostedOptions>& options = message->options; options.has_value()) {
    headers = std::move(options.value().headers.headers);
  }
  // The frame's URL comes from the caller and not from the posted text, so a page cannot name
  // another one.
  return CommandRequest{std::move(message->cmd),
                        message->callback,
                        message->error,
                        frame_url,
                        std::move(message->payload),
                        std::move(headers),
                        std::move(message->invoke_key),
                        std::nullopt};
}

std::string callback_expression(std::uint32_t id, std::string_view json_text) {
  constexpr std::size_t kLiteralLimit = 10240;
  constexpr std::size_t kStringLimit = (std::size_t{1} << 30) - 2;
  std::string value;
  // The size test comes first because front() needs a non-empty text. An array of 10,240 bytes is
  // still inserted as a literal, one of 10,241 goes through JSON.parse; a long string stays a
  // literal whatever its size.
  if (json_text.size() > kLiteralLimit && (json_text.front() == '{' || json_text.front() == '[')) {
    std::string parsed = base::json_parse_expression(json_text);
    if (parsed.size() < kStringLimit) value = std::move(parsed);
  }
  // `value` is also empty when the parse expression reached the string limit; the plain text is
  // then used.
  return callback_call(id, value.empty() ? json_text : std::string_view(value));
}

// Nothing is escaped, so the caller must pass a valid expression: id 7 with `[1,2]` gives
// `window.__BRIDGE_INTERNALS__.runCallback(7, [1,2])`.
std::string callback_call(std::uint32_t id, std::string_view value_expression) {
  std::string out = "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
  out += value_expression;
  out += ')';
  return out;
}

std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error) {
  switch (response.kind) {
    case CommandResponse::Kind::kJson: {
      // Parsed only as a check: malformed text could break the script and leave the page without
      // an answer, so the error callback gets the parser's message, quoted, instead.
      auto valid = base::json::parse(response.json);
      if (!valid) return callback_expression(error, base::json::quote(valid.error().message));
      return callback_expression(callback, response.json);
    }
    case CommandResponse::Kind::kRaw: {
      // The bytes 1, 2, 3 become "[1,2,3]" and an empty body "[]".
      std::string array = "[";
      for (std::size_t i = 0; i < response.raw.size(); ++i) {
        if (i > 0) array += ',';
        array += std::to_string(response.raw[i]);
      }
      array += ']';
      return callback_expression(callback, array);
    }
    case CommandResponse::Kind::kError:
      // Not parsed first, so an error's text must already be JSON.
      return callback_expression(error, response.json);
  }
  return {};
}

}  // namespace kelvora::bridge
