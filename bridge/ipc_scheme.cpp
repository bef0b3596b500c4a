#include "bridge/ipc_scheme.h"

#include <utility>

#include "base/json_byte_member.h"
#include "base/percent.h"
#include "bridge/http_header.h"

namespace kelvora::bridge {

namespace {

using platform::HttpHeader;
using platform::SchemeResponse;

constexpr std::string_view kCallbackHeader = "Bridge-Callback";
constexpr std::string_view kErrorHeader = "Bridge-Error";
constexpr std::string_view kInvokeKeyHeader = "Bridge-Invoke-Key";
constexpr std::string_view kResponseHeader = "Bridge-Response";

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

std::string command_from_url(std::string_view url) {
  auto parsed = base::Url::parse(url);
  std::string_view path = parsed ? parsed->pathname() : std::string_view();
  if (!path.empty()) path.remove_prefix(1);
  return base::percent_decode_text(path);
}

void add_access_control(SchemeResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseHeader)});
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

std::expected<IpcHeaders, std::string> parse_ipc_headers(const platform::SchemeRequest& request) {
  std::string command = command_from_url(request.url);

  std::optional<base::MediaType> media_type;
  const std::string* content_type = find_header(request.headers, "Content-Type");
  if (content_type != nullptr && is_visible_text(*content_type)) {
    auto parsed = base::parse_media_type(*content_type);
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
  auto url = base::Url::parse(*origin);
  if (!url) return std::unexpected("Origin header is not a valid URL");

  auto callback = callback_header(request.headers, kCallbackHeader);
  if (!callback) return std::unexpected(std::move(callback.error()));
  auto error = callback_header(request.headers, kErrorHeader);
  if (!error) return std::unexpected(std::move(error.error()));
  return IpcHeaders{
      std::move(command), std::move(media_type), *key, std::move(*url), *callback, *error};
}

base::Result<bool> ipc_body_is_json(const IpcHeaders& headers) {
  const std::optional<base::MediaType>& type = headers.media_type;
  if (!type.has_value()) return false;
  const std::string essence = type->essence();
  if (essence == "application/json") return true;
  if (essence == "application/octet-stream") return false;
  return base::fail("content type " + base::serialize_media_type(*type) + " is not implemented");
}

base::Result<std::variant<base::json::Value, Bytes>> decode_ipc_body(bool is_json, Bytes body,
                                                                     std::string_view byte_argument,
                                                                     std::optional<Bytes>* bytes) {
  if (bytes != nullptr) bytes->reset();
  if (!is_json) return body;
  if (body.empty()) return base::json::Value::object();
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (bytes == nullptr || byte_argument.empty()) {
    auto value = base::json::parse(text);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::move(*value);
  }
  base::json::ByteMember member{byte_argument, std::nullopt};
  auto value = base::json::parse(text, member);
  if (!value) return std::unexpected(std::move(value.error()));
  *bytes = std::move(member.bytes);
  return std::move(*value);
}

base::Result<std::variant<base::json::Value, Bytes>> read_ipc_body(const IpcHeaders& headers,
                                                                   const BodyReader& read,
                                                                   std::string_view byte_argument,
                                                                   std::optional<Bytes>* bytes) {
  if (bytes != nullptr) bytes->reset();
  auto is_json = ipc_body_is_json(headers);
  if (!is_json) return std::unexpected(std::move(is_json.error()));
  auto body = read ? read() : base::Result<Bytes>(Bytes{});
  if (!body) return std::unexpected(std::move(body.error()));
  return decode_ipc_body(*is_json, std::move(*body), byte_argument, bytes);
}

SchemeResponse ipc_options_response() {
  SchemeResponse response;
  response.status = 200;
  response.headers.push_back({"Access-Control-Allow-Headers", "*"});
  add_access_control(response);
  return response;
}

SchemeResponse ipc_method_not_allowed_response() {
  return text_response(405, "only POST and OPTIONS are allowed");
}

SchemeResponse ipc_error_response(std::string_view text) { return text_response(500, text); }

SchemeResponse ipc_command_response(CommandResponse answer) {
  SchemeResponse response;
  response.status = 200;
  const bool ok = answer.kind != CommandResponse::Kind::kError;
  response.headers.push_back({std::string(kResponseHeader), ok ? "ok" : "error"});
  if (answer.kind == CommandResponse::Kind::kRaw) {
    response.headers.push_back({"Content-Type", "application/octet-stream"});
    response.body = std::move(answer.raw);
  } else {
    response.headers.push_back({"Content-Type", "application/json"});
    response.body.assign(answer.json.begin(), answer.json.end());
  }
  add_access_control(response);
  return response;
}

}  // namespace kelvora::bridge
