/*
 * Translates between the platform's scheme requests and the bridge's commands and answers.
 * `parse_ipc_headers` works from the URL and headers alone, so a caller can decide on a command
 * before touching its body. `ipc_body_is_json` then settles how the body is to be read, and
 * `decode_ipc_body` turns it into a JSON value or passes the bytes on. The answer builders share
 * `add_access_control`, without which page script could not read the result across origins. The
 * only state kept between calls is a per-thread memory of the last parsed origin and content type.
 */
#include "bridge/ipc_scheme.h"

#include <utility>

#include "base/ascii.h"
#include "base/json_byte_member.h"
#include "base/percent.h"
#include "base/utf8.h"
#include "bridge/http_header.h"

namespace kelvora::bridge {

namespace {

using platform::HttpHeader;
using platform::SchemeResponse;

constexpr std::string_view kCallbackHeader = "Bridge-Callback";
constexpr std::string_view kErrorHeader = "Bridge-Error";
constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
// This and the next name are set on answers, and both must be listed in `add_access_control` for
// page script to see them.
constexpr std::string_view kResponseHeader = "Bridge-Response";
constexpr std::string_view kDeliverHeader = "Bridge-Deliver";

// Reports a missing header, an unprintable value and a non-numeric value with different texts,
// which end up in the 500 answer.
std::expected<std::uint32_t, std::string> callback_header(const std::vector<HttpHeader>& headers,
                                                          std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return std::unexpected("missing " + std::string(name) + " header");
  if (!is_visible_text(*value)) {
    return std::unexpected(std::string(name) + " header value must be a string");
  }
  const auto number = parse_decimal_u32(*value);
  if (!number) return std::unexpected(std::string(name) + " header value must be a numeric string");
  return *number;
}

// Gives 0 to 15, or -1 for anything else; both "f" and "F" give 15.
int hex_digit(char c) {
  if (base::ascii::is_digit(c)) return c - '0';
  const char lower = base::ascii::to_lower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Characters the URL parser keeps as they are in one path segment of a non-special
// URL, and that are not themselves decoded: encodeURIComponent's output besides "%".
bool is_plain_path_char(char c) {
  // "/", "?" and "#" are left out on purpose: they separate parts of a URL, so a URL holding one
  // goes to the full parser.
  return base::ascii::is_alpha(c) || base::ascii::is_digit(c) ||
         std::string_view("!$&'()*+,-.:;=@_~|").find(c) != std::string_view::npos;
}

// A page sends the same Origin and Content-Type with every command: the last text
// parsed on this thread is kept with its result (a copy is a string copy or two).
template <class T>
class LastParse {
 public:
  // The reference returned points at the stored result and is good only until the next call, so
  // the callers below return copies.
  template <class Parse>
  const std::optional<T>& parse(std::string_view input, Parse parse) {
    // A failed parse leaves `value_` empty, so the same bad text is parsed again each time; only
    // successes are reused.
    if (!value_ || input != text_) {
      auto parsed = parse(input);
      value_ = parsed ? std::optional<T>(std::move(*parsed)) : std::nullopt;
      text_ = input;
    }
    return value_;
  }

 private:
  // The input that gave `value_`; it means nothing while `value_` is empty.
  std::string text_;
  std::optional<T> value_;
};

std::optional<base::Url> parse_origin(std::string_view text) {
  // One memory per thread, so no lock is needed.
  thread_local LastParse<base::Url> last;
  return last.parse(text, [](std::string_view input) { return base::Url::parse(input); });
}

std::optional<base::MediaType> parse_content_type(std::string_view text) {
  thread_local LastParse<base::MediaType> last;
  return last.parse(text, [](std::string_view input) { return base::parse_media_type(input); });
}

void add_access_control(SchemeResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  // Browsers hide custom headers of a cross-origin answer from script unless they are named here.
  response.headers.push_back({"Access-Control-Expose-Headers",
                              std::string(kResponseHeader) + ", " + std::string(kDeliverHeader)});
}

SchemeResponse text_response(std::uint16_t status, std::string_view text) {
  SchemeResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  add_access_control(response);
  return response;
}

}  // namespace

// Must agree with `parsed_ipc_command` whenever it gives a value; anything doubtful returns
// nullopt and is left to that function. The bare prefix gives an empty command, not nullopt.
std::optional<std::string> plain_ipc_command(std::string_view url) {
  constexpr std::string_view kPrefix = "ipc://localhost/";
  if (!url.starts_with(kPrefix)) return std::nullopt;
  url.remove_prefix(kPrefix.size());
  std::string command;
  command.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '%') {
      // Makes sure two characters follow the "%" before they are read. In "a%2" the "%" is at
      // index 1 and the size is 3, so 1 + 2 >= 3 gives up.
      if (i + 2 >= url.size()) return std::nullopt;
      const int high = hex_digit(url[i + 1]);
      const int low = hex_digit(url[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For "%7C" the digits are 7 and 12, and 7 * 16 + 12 = 124 is the character "|".
      command.push_back(static_cast<char>(high * 16 + low));
      // Steps over the two digits; the loop's own increment passes the "%".
      i += 2;
    } else if (is_plain_path_char(c)) {
      command.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  // "." and ".." (also written "%2e") are dot segments, which the parser removes.
  if (command == "." || command == "..") return std::nullopt;
  // Bytes that are not UTF-8 are replaced on the full path.
  if (!base::is_valid_utf8(command)) return std::nullopt;
  return command;
}

std::string parsed_ipc_command(std::string_view url) {
  // A URL that does not parse gives an empty command name here, not an error. `path` is a view, so
  // `parsed` has to outlive it.
  auto parsed = base::Url::parse(url);
  std::string_view path = parsed ? parsed->pathname() : std::string_view();
  if (!path.empty()) path.remove_prefix(1);
  return base::percent_decode_text(path);
}

std::string ipc_command(std::string_view url) {
  if (auto plain = plain_ipc_command(url)) return std::move(*plain);
  return parsed_ipc_command(url);
}

std::expected<IpcHeaders, std::string> parse_ipc_headers(const platform::SchemeRequest& request) {
  std::string command = ipc_command(request.url);

  std::optional<base::MediaType> media_type;
  const std::string* content_type = find_header(request.headers, "Content-Type");
  // A content type that is not visible text counts as absent, which makes the body plain bytes,
  // while the other headers read here fail in that case. One that is visible but does not parse is
  // an error.
  if (content_type != nullptr && is_visible_text(*content_type)) {
    auto parsed = parse_content_type(*content_type);
    if (!parsed) return std::unexpected("unknown content type");
    media_type = std::move(*parsed);
  }

  const std::string* key = find_header(request.headers, kInvokeKeyHeader);
  if (key == nullptr) return std::unexpected("missing Bridge-Invoke-Key header");
  if (!is_visible_text(*key)) {
    return std::unexpected("Bridge-Invoke-Key header value must be a string");
  }

  const std::string* origin = find_header(request.headers, "Origin");
  if (origin == nullptr) return std::unexpected("missing Origin header");
  if (!is_visible_text(*origin)) return std::unexpected("Origin header value must be a string");
  auto url = parse_origin(*origin);
  if (!url) return std::unexpected("Origin header is not a valid URL");

  const auto callback = KELVORA_TRY(callback_header(request.headers, kCallbackHeader));
  const auto error = KELVORA_TRY(callback_header(request.headers, kErrorHeader));
  // The key is copied because `key` points into the request, which stays unchanged for the caller.
  return IpcHeaders{
      std::move(command), std::move(media_type), *key, std::move(*url), callback, error};
}

// Only type and subtype are compared, so a parameter such as a charset does not alter the choice.
// A missing content type means bytes.
base::Result<bool> ipc_body_is_json(const IpcHeaders& headers) {
  const std::optional<base::MediaType>& type = headers.media_type;
  if (!type.has_value()) return false;
  if (type->type == "application" && type->subtype == "json") return true;
  if (type->type == "application" && type->subtype == "octet-stream") return false;
  return base::fail("content type " + base::serialize_media_type(*type) + " is not implemented");
}

base::Result<std::variant<base::json::Value, Bytes>> decode_ipc_body(bool is_json, Bytes body,
                                                                     std::string_view byte_argument,
                                                                     std::optional<Bytes>* bytes) {
  // Cleared first, so that no early return leaves bytes from a previous call behind.
  if (bytes != nullptr) bytes->reset();
  if (!is_json) return body;
  // Lets a command without arguments send no body at all; plain JSON parsing would reject empty
  // text.
  if (body.empty()) return base::json::Value::object();
  // A view over `body`, not a copy, so `body` must stay untouched until parsing is done.
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (bytes == nullptr || byte_argument.empty()) {
    return KELVORA_TRY(base::json::parse(text));
  }
  // Starts without bytes and is filled by the parser only if the named member holds a byte array;
  // otherwise `*bytes` ends up empty and the member stays in the value.
  base::json::ByteMember member{byte_argument, std::nullopt};
  auto value = KELVORA_TRY(base::json::parse(text, member));
  *bytes = std::move(member.bytes);
  return value;
}

base::Result<std::variant<base::json::Value, Bytes>> read_ipc_body(const IpcHeaders& headers,
                                                                   const BodyReader& read,
                                                                   std::string_view byte_argument,
                                                                   std::optional<Bytes>* bytes) {
  if (bytes != nullptr) bytes->reset();
  const bool is_json = KELVORA_TRY(ipc_body_is_json(headers));
  // The content type has been accepted by now, so an unsupported one never causes a read. A null
  // reader stands for an empty body.
  Bytes body = KELVORA_TRY(read ? read() : base::Result<Bytes>(Bytes{}));
  return decode_ipc_body(is_json, std::move(body), byte_argument, bytes);
}

SchemeResponse ipc_options_response() {
  SchemeResponse response;
  response.status = 200;
  // Lets the browser go on to the real request, whose Bridge- headers need permission in the
  // preflight answer.
  response.headers.push_back({"Access-Control-Allow-Headers", "*"});
  add_access_control(response);
  return response;
}

SchemeResponse ipc_method_not_allowed_response() {
  return text_response(405, "only POST and OPTIONS are allowed");
}

SchemeResponse ipc_error_response(std::string_view text) { return text_response(500, text); }

// A failed command still has status 200; the Bridge-Response header tells the page whether it
// worked. Status 500 is kept for requests that could not be understood as commands.
SchemeResponse ipc_command_response(CommandResponse answer) {
  SchemeResponse response;
  response.status = 200;
  const bool ok = answer.kind != CommandResponse::Kind::kError;
  response.headers.push_back({std::string(kResponseHeader), ok ? "ok" : "error"});
  // An error answer never carries listener ids, even if `deliver_to` is set.
  if (ok && answer.deliver_to) {
    // The listener ids, comma-separated; the body is the event for the dispatcher.
    response.headers.push_back({std::string(kDeliverHeader), comma_separated(*answer.deliver_to)});
  }
  if (answer.kind == CommandResponse::Kind::kRaw) {
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    // Raw bytes are moved, while JSON text has to be copied from a string into the byte body.
    response.body = std::move(answer.raw);
  } else {
    response.headers.push_back({"Content-Type", "application/json"});
    response.body.assign(answer.json.begin(), answer.json.end());
  }
  add_access_control(response);
  return response;
}

}  // namespace kelvora::bridge
