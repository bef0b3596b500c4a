// Everything a page can send to the shell's command transport: scheme requests with
// any path, headers and body, and posted message texts. Nothing may crash, a body is
// never read unless the request carries the right invoke key and comes from the
// application's own page for a command it may run, every request gets at most one
// answer, and what parses must hold together. A posted message's `options.headers`
// pass only as valid request headers, and a message read and written again as a page
// would post it reads the same.
//
// Input: the first byte picks the path. For the scheme, the rest is the request path,
// then one header per line ("Name: value"), an empty line and the body. For the
// message post, the rest is the posted text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/url.h"
#include "bridge/access_table.h"
#include "bridge/app_service.h"
#include "bridge/http_header.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/ipc_scheme.h"
#include "bridge/permissions.h"
#include "bridge/posted_message.h"
#include "bridge/router.h"
#include "services/permission_catalogue.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace kelvora;

constexpr std::string_view kKey = "fuzz-key";

platform::SchemeRequest scheme_request(std::string_view input, std::string_view& body) {
  platform::SchemeRequest request;
  request.method = "POST";
  std::size_t end = input.find('\n');
  request.url = "ipc://localhost/" + std::string(input.substr(0, end));
  while (end != std::string_view::npos) {
    input.remove_prefix(end + 1);
    end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  body = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return request;
}

// The shell's command road with the application's access table; the application's
// page here is http://localhost:9003.
struct Road {
  Road()
      : table(bridge::AccessTable::build(services::permission_catalogue(),
                                         bridge::application_capability())
                  .value()),
        router(std::string(kKey), table,
               bridge::OriginClassifier(base::Url::parse("http://localhost:9003/chat").value(),
                                        {"ipc", "bridge"}),
               registry, tasks, [](std::string_view) {}),
        endpoint(router, web_views) {
    registry.add(std::make_unique<bridge::AppService>(bridge::AppInfo{"0.2.0", "K", "k"}));
    web_views.add("main", "main", "http://localhost:9003/chat");
  }
  bridge::ServiceRegistry registry;
  bridge::AccessTable table;
  base::TaskPool tasks{1};
  bridge::Router router;
  testing::FakeWebViews web_views;
  bridge::IpcEndpoint endpoint;
};

void fuzz_scheme(std::string_view input) {
  static Road road;
  std::string_view body;
  platform::SchemeRequest request = scheme_request(input, body);
  request.web_view_label = "main";
  int reads = 0;
  request.read_body = [&]() -> base::Result<bridge::Bytes> {
    ++reads;
    return bridge::Bytes(body.begin(), body.end());
  };
  testing::ResponseLog log;
  road.endpoint.handle_ipc(request, log.responder());
  const auto answers = log.responses();
  if (reads > 1 || answers.size() > 1) std::abort();
  if (reads == 0) return;
  // A body was read: the request carried the key, came from the application's page
  // and named a command that page may run.
  const auto headers = bridge::parse_ipc_headers(request);
  if (!headers || headers->invoke_key != kKey) std::abort();
  if (headers->origin.host() != "localhost:9003") std::abort();
  if (road.table.resolve(headers->command, "main", "main", {true, {}}).empty()) std::abort();
  // A JSON body written back reads as the same value.
  auto decoded = bridge::read_ipc_body(*headers, [&]() -> base::Result<bridge::Bytes> {
    return bridge::Bytes(body.begin(), body.end());
  });
  if (decoded) {
    if (const auto* value = std::get_if<base::json::Value>(&*decoded)) {
      const auto again = base::json::parse(base::json::write(*value));
      if (!again || !(*again == *value)) std::abort();
    }
  }
}

// Whether the posted text carries an `options.headers` map with an entry no request
// may carry: the message must then be refused.
bool has_bad_header(std::string_view input) {
  auto value = base::json::parse(input);
  if (!value || !value->is_object()) return false;
  const base::json::Value* options = value->find("options");
  const base::json::Value* headers = options != nullptr ? options->find("headers") : nullptr;
  if (headers == nullptr || !headers->is_object()) return false;
  for (const base::json::Member& member : headers->as_object()) {
    if (!member.value.is_string() || !bridge::is_header_name(member.key) ||
        !bridge::is_visible_text(member.value.as_string())) {
      return true;
    }
  }
  return false;
}

// The posted text a page would send for `request`.
std::string posted_text(const bridge::CommandRequest& request) {
  base::json::Object headers;
  for (const platform::HttpHeader& header : request.headers) {
    headers.push_back({header.name, base::json::Value(header.value)});
  }
  base::json::Value options = base::json::Value::object();
  options.set("headers", base::json::Value(std::move(headers)));
  base::json::Value message = base::json::Value::object();
  message.set("cmd", request.command);
  message.set("callback", request.callback);
  message.set("error", request.error);
  message.set("payload", *request.json_body());
  message.set("options", std::move(options));
  message.set("__BRIDGE_INVOKE_KEY__", request.invoke_key);
  return base::json::write(message);
}

void fuzz_posted(std::string_view input) {
  static const base::Url frame = *base::Url::parse("http://localhost:9003/chat");
  const auto parsed = bridge::parse_posted_message(input, frame);
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return;
  }
  if (has_bad_header(input)) std::abort();
  const base::json::Value* payload = parsed->json_body();
  if (payload == nullptr) std::abort();  // posted payloads are always JSON
  // The headers a message carries on are request headers the scheme could have sent.
  for (const platform::HttpHeader& header : parsed->headers) {
    if (!bridge::is_header_name(header.name) || !bridge::is_visible_text(header.value)) {
      std::abort();
    }
  }
  // Written again as a page would post it, the message reads the same.
  const auto again = bridge::parse_posted_message(posted_text(*parsed), frame);
  if (!again || again->command != parsed->command || again->callback != parsed->callback ||
      again->error != parsed->error || again->invoke_key != parsed->invoke_key ||
      !(*again->json_body() == *payload) || again->headers.size() != parsed->headers.size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < parsed->headers.size(); ++i) {
    if (again->headers[i].name != parsed->headers[i].name ||
        again->headers[i].value != parsed->headers[i].value) {
      std::abort();
    }
  }
  // The answer script for any payload embeds it whole: the value expression is the
  // JSON text itself, or a JSON.parse of it as a string literal.
  const std::string text = base::json::write(*payload);
  const std::string script = bridge::callback_expression(parsed->callback, text);
  if (script.find(std::to_string(parsed->callback)) == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzz_posted(input);
  } else {
    fuzz_scheme(input);
  }
  return 0;
}
