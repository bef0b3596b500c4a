/*
 * Turns what a page sends into a CommandRequest and a command's answer into something the page can
 * take. A scheme request goes through `parse_ipc_request` and is answered with an HTTP response
 * from `ipc_command_response`. A posted message goes through `parse_posted_message` and is
 * answered with a script from `fallback_answer_script`, which calls one of the two callbacks the
 * page named. Both ways share the header text check. The asset functions at the end work on URLs
 * alone.
 */
#include "bridge/transport.h"

#include <charconv>
#include <map>

#include "base/json_decode.h"
#include "base/media_type.h"
#include "base/percent.h"
#include "base/script_template.h"
#include "base/url.h"

namespace kelvora::bridge {

namespace {

using platform::HttpHeader;
using platform::SchemeResponse;

constexpr std::string_view kCallbackHeader = "Bridge-Callback";
constexpr std::string_view kErrorHeader = "Bridge-Error";
constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
constexpr std::string_view kResponseHeader = "Bridge-Response";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters alone, whatever the locale: 'A' is 65 and becomes 97, which is 'a'.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// When a header is repeated the first one counts. The result points into `headers` and is good
// only as long as that vector is unchanged; null means the header is absent.
const std::string* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

// Visible ASCII, spaces and tabs: what a header value must be to be read as text.
bool is_visible_text(std::string_view value) {
  // An empty value passes, while 0x7F and the bytes of non-ASCII UTF-8 characters do not.
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

// A decimal unsigned 32-bit number with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // One sign is taken off and the rest must be digits: "+7" gives 7, while "", "+" and "++7" give
  // nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  // Overflow shows up in `ec`: "4294967295" is accepted and "4294967296" is not.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

base::Result<std::uint32_t> callback_header(const std::vector<HttpHeader>& headers,
                                            std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return base::fail("missing " + std::string(name) + " header");
  if (!is_visible_text(*value)) {
    return base::fail(std::string(name) + " header value must be a string");
  }
  const auto number = parse_u32(*value);
  if (!number) return base::fail(std::string(name) + " header value must be a numeric string");
  return *number;
}

// The command is the URL's path without its leading slash, decoded afterwards: `/plugin%3Aa%7Cb`
// gives `plugin:a|b`. A URL that does not parse gives an empty name and not an error.
std::string command_from_url(std::string_view url) {
  auto parsed = base::Url::parse(url);
  std::string_view path = parsed ? parsed->pathname() : std::string_view();
  if (!path.empty()) path.remove_prefix(1);
  return base::percent_decode_text(path);
}

void add_access_control(SchemeResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  // Browsers hide non-standard headers from cross-origin scripts unless they are listed here.
  // Without this line the page could not read whether a command succeeded.
  response.headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseHeader)});
}

SchemeResponse text_response(std::uint16_t status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  return response;
}

}  // namespace

// Checks run in a fixed order and the first failure is the one reported: headers first, then the
// gate, then the body. `read_body` is therefore not called for a request that fails earlier.
std::expected<CommandRequest, IpcParseFailure> parse_ipc_request(
    const platform::SchemeRequest& request, const BodyReader& read_body,
    const BodyGate& gate) {
  const auto failure = [](std::string message) {
    return std::unexpected(IpcParseFailure{std::move(message), false});
  };
  std::string command = command_from_url(request.url);

  std::optional<base::MediaType> media_type;
  const std::string* content_type = find_header(request.headers, "Content-Type");
  // A missing or unreadable content type is treated as absent and falls back to raw bytes below;
  // one that is readable but malformed is refused.
  if (content_type != nullptr && is_visible_text(*content_type)) {
    auto parsed = base::parse_media_type(*content_type);
    if (!parsed) return failure("unknown content type");
    media_type = std::move(*parsed);
  }
  const std::string essence =
      media_type ? media_type->essence() : std::string("application/octet-stream");

  const std::string* key = find_header(request.headers, kInvokeKeyHeader);
  if (key == nullptr) return failure("missing Bridge-Invoke-Key header");
  if (!is_visible_text(*key)) return failure("Bridge-Invoke-Key header value must be a string");

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return failure("missing Origin header");
  if (!is_visible_text(*origin)) return failure("Origin header value must be a string");
  auto url = base::Url::parse(*origin);
  if (!url) return failure("Origin header is not a valid URL");

  auto callback = callback_header(request.headers, kCallbackHeader);
  if (!callback) return failure(callback.error().message);
  auto error = callback_header(request.headers, kErrorHeader);
  if (!error) return failure(error.error().message);

  // The gate needs the key, the origin and the command, so it is asked once these are known to be
  // well formed and before the body is touched.
  const BodyAccess access = gate(*key, *url, command);
  // The flag set to true, with no message, lets the caller tell a wrong key from a malformed
  // request.
  if (access == BodyAccess::kWrongKey) return std::unexpected(IpcParseFailure{{}, true});

  const bool is_json = essence == "application/json";
  if (!is_json && essence != "application/octet-stream") {
    // `media_type` has a value here: without one the essence would be `application/octet-stream`
    // and this branch would not be entered.
    return failure("content type " + base::serialize_media_type(*media_type) +
                   " is not implemented");
  }
  // A body the gate did not clear for reading counts as empty, so the command still goes ahead,
  // with no bytes or with an empty object.
  auto bytes = access == BodyAccess::kRead ? read_body() : base::Result<Bytes>(Bytes{});
  if (!bytes) return failure(bytes.error().message);
  std::variant<base::json::Value, Bytes> body;
  if (!is_json) {
    body = std::move(*bytes);
  } else if (bytes->empty()) {
    // Empty text is not valid JSON, so a request without arguments is given an empty object
    // instead of a parse error.
    body = base::json::Value::object();
  } else {
    auto value = base::json::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return failure(value.error().message);
    body = std::move(*value);
  }
  return CommandRequest{std::move(command), *callback, *error, std::move(*url),
                        std::move(body),    request.headers, *key};
}

SchemeResponse ipc_options_response() {
  SchemeResponse response;
  response.status = 200;
  // Answers the browser's preflight. The Bridge headers are not among those a page may send across
  // origins unasked, so the POST would be blocked without this permission.
  response.headers.push_back({"Access-Control-Allow-Headers", "*"});
  add_access_control(response);
  return response;
}

SchemeResponse ipc_method_not_allowed_response() {
  SchemeResponse response = text_response(405, "only POST and OPTIONS are allowed");
  add_access_control(response);
  return response;
}

// For requests that fail outside a command. It has no Bridge-Response header, which sets it apart
// from an error that a command answered.
SchemeResponse ipc_error_response(std::string_view text) {
  SchemeResponse response = text_response(500, text);
  add_access_control(response);
  return response;
}

// A command's own error also has status 200; the Bridge-Response header, "ok" or "error", is what
// tells the two apart, and the content type tells JSON from raw bytes.
SchemeResponse ipc_command_response(const CommandResponse& answer) {
  SchemeResponse response;
  response.status = 200;
  switch (answer.kind) {
    case CommandResponse::Kind::kJson:
      response.headers.push_back({std::string(kResponseHeader), "ok"});
      response.headers.push_back({"Content-Type", "application/json"});
      response.body.assign(answer.json.begin(), answer.json.end());
      break;
    case CommandResponse::Kind::kRaw:
      response.headers.push_back({std::string(kResponseHeader), "ok"});
      response.headers.push_back({"Content-Type", "application/octet-stream"});
      response.body = answer.raw;
      break;
    case CommandResponse::Kind::kError:
      response.headers.push_back({std::string(kResponseHeader), "error"});
      response.headers.push_back({"Content-Type", "application/json"});
      response.body.assign(answer.json.begin(), answer.json.end());
      break;
  }
  add_access_control(response);
  return response;
}

// ---- posted messages ----

namespace {

// Extra request headers a page may give in `options.headers`; each must be a valid
// HTTP header name and value.
struct HeaderList {
  std::vector<HttpHeader> headers;
};

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps capitals onto small letters, so one range covers both: 'Z' (0x5A)
  // becomes 'z' (0x7A). Neighbours stay out, as '[' becomes '{' and '@' becomes a backquote.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct PostedOptions {
  HeaderList headers;
  bool custom_protocol_ipc_blocked = false;
};

// The decoded form of a posted message, filled through the Record below. The key travels inside
// the message here, not in a header.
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

// Written by hand because the keys are header names chosen by the page, not fixed fields. One bad
// entry fails the whole decoding, so no partial list gets through.
template <>
struct Decoder<bridge::HeaderList> {
  static Decoded<bridge::HeaderList> decode(const Value& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    bridge::HeaderList out;
    for (const Member& member : value.as_object()) {
      // Numbers, booleans and null are refused and not turned into text.
      if (!member.value.is_string()) return invalid_type(member.value, "a string");
      const std::string& text = member.value.as_string();
      if (!bridge::is_header_name(member.key) || !bridge::is_visible_text(text)) {
        return std::unexpected(DecodeError{
            "invalid header `" + member.key + "` `" + text + "`", member.value.end()});
      }
      out.headers.push_back({member.key, text});
    }
    return out;
  }
};

// Neither field is marked required, so the defaults of PostedOptions stand for what a page leaves
// out.
template <>
struct Record<bridge::PostedOptions> {
  static constexpr std::string_view kName = "Options";
  static constexpr auto kFields = std::make_tuple(
      field("headers", &bridge::PostedOptions::headers),
      field("customProtocolIpcBlocked", &bridge::PostedOptions::custom_protocol_ipc_blocked));
};

// This and the specialisations above must stay ahead of the `decode_text` call below, because C++
// wants a specialisation declared before its first use.
template <>
struct Record<bridge::PostedMessage> {
  static constexpr std::string_view kName = "Message";
  static constexpr auto kFields =
      std::make_tuple(field("cmd", &bridge::PostedMessage::cmd).required(),
                      field("callback", &bridge::PostedMessage::callback).required(),
                      field("error", &bridge::PostedMessage::error).required(),
                      field("payload", &bridge::PostedMessage::payload).required(),
                      field("options", &bridge::PostedMessage::options),
                      field("__BRIDGE_INVOKE_KEY__", &bridge::PostedMessage::invoke_key).required());
};

}  // namespace kelvora::base::json

namespace kelvora::bridge {

// A posted message has no Origin header, so the caller supplies the frame's URL as the origin. The
// key is copied into the request unchecked; comparing it is left to the router.
base::Result<CommandRequest> parse_posted_message(std::string_view text,
                                                  const base::Url& frame_url) {
  auto message = base::json::decode_text<PostedMessage>(text);
  if (!message) return std::unexpected(message.error());
  std::vector<platform::HttpHeader> headers;
  // Without options the header list stays empty.
  if (message->options) headers = std::move(message->options->headers.headers);
  return CommandRequest{std::move(message->cmd), message->callback,  message->error,
                        frame_url,               std::move(message->payload), std::move(headers),
                        std::move(message->invoke_key)};
}

std::string callback_expression(std::uint32_t id, std::string_view json_text) {
  constexpr std::size_t kLiteralLimit = 10240;
  constexpr std::size_t kStringLimit = (std::size_t{1} << 30) - 2;
  std::string value;
  // Only objects and arrays above the limit take the other form: 10240 bytes still go in as a
  // literal, 10241 do not, and a long string stays a literal because it starts with a quote.
  // Testing the size first also keeps `front` off empty text.
  if (json_text.size() > kLiteralLimit && (json_text.front() == '{' || json_text.front() == '[')) {
    std::string parsed = base::json_parse_expression(json_text);
    // When the converted text is too long `value` stays empty, and the literal is used after all.
    if (parsed.size() < kStringLimit) value = std::move(parsed);
  }
  std::string out = "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
  out += value.empty() ? json_text : std::string_view(value);
  out += ')';
  return out;
}

std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error) {
  switch (response.kind) {
    case CommandResponse::Kind::kJson: {
      // The JSON becomes part of a script, where malformed text would be a syntax error and
      // neither callback would run. Parsing it first turns that case into a call of the error
      // callback; the parsed value itself is not used.
      auto valid = base::json::parse(response.json);
      if (!valid) return callback_expression(error, base::json::quote(valid.error().message));
      return callback_expression(callback, response.json);
    }
    case CommandResponse::Kind::kRaw: {
      // Bytes travel as a JSON array of numbers: 1 and 2 give `[1,2]`, and an empty answer gives
      // `[]`.
      std::string array = "[";
      for (std::size_t i = 0; i < response.raw.size(); ++i) {
        if (i > 0) array += ',';
        array += std::to_string(response.raw[i]);
      }
      array += ']';
      return callback_expression(callback, array);
    }
    case CommandResponse::Kind::kError:
      return callback_expression(error, response.json);
  }
  // Reached only if `kind` holds none of the three enumerators.
  return {};
}

// ---- the asset scheme ----

std::string asset_key(std::string_view request_url) {
  std::string_view text = request_url.substr(0, request_url.find_first_of("?#"));
  constexpr std::string_view kRoot = "bridge://localhost";
  // A URL with another start gives empty text and so ends up as `index.html`, just like the bare
  // root with or without its slash.
  text = text.starts_with(kRoot) ? text.substr(kRoot.size()) : std::string_view();
  if (text.ends_with('/')) text.remove_suffix(1);
  std::string key = base::percent_decode_text(text);
  if (key.empty()) return "index.html";
  if (key.front() == '/') key.erase(0, 1);
  return key;
}

SchemeResponse asset_response(std::string_view request_url, std::string_view page_url) {
  // "null" is how an opaque origin is written. It stays for a page URL that does not parse, for
  // `data:` pages and for other opaque origins; otherwise the page's own origin is named.
  std::string origin = "null";
  if (auto page = base::Url::parse(page_url); page && page->scheme() != "data") {
    const base::Origin o = page->origin();
    if (!o.opaque) origin = o.serialize();
  }
  SchemeResponse response = text_response(500, "asset not found: " + asset_key(request_url));
  response.headers.push_back({"Access-Control-Allow-Origin", origin});
  return response;
}

}  // namespace kelvora::bridge
