// Everything a page can send to the shell's command transport: scheme requests with
// any path, headers and body, and posted message texts. Nothing may crash, a body is
// never read unless the request carries the right invoke key and comes from the
// application's own page for a command it may run, every request gets at most one
// answer, and what parses must hold together.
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
#include "bridge/app_family.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/ipc_scheme.h"
#include "bridge/permissions.h"
#include "bridge/posted_message.h"
#include "bridge/router.h"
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
      : table(bridge::AccessTable::build(bridge::permission_catalogue(),
                                         bridge::application_capability())
                  .value()),
        router(std::string(kKey), table,
               bridge::OriginClassifier(base::Url::parse("http://localhost:9003/chat").value(),
                                        {"ipc", "bridge"}),
               registry, tasks, [](std::string_view) {}),
        endpoint(router, webviews) {
    registry.add(std::make_unique<bridge::AppFamily>(bridge::AppInfo{"0.2.0", "K", "k"}));
    webviews.add("main", "main", "http://localhost:9003/chat");
  }
  bridge::ServiceRegistry registry;
  bridge::AccessTable table;
  base::TaskPool tasks{1};
  bridge::Router router;
  testing::FakeWebViews webviews;
  bridge::IpcEndpoint endpoint;
};

void fuzz_scheme(std::string_view input) {
  static Road road;
  std::string_view body;
  platform::SchemeRequest request = scheme_request(input, body);
  request.webview_label = "main";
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

void fuzz_posted(std::string_view input) {
  static const base::Url frame = *base::Url::parse("http://localhost:9003/chat");
  const auto parsed = bridge::parse_posted_message(input, frame);
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return;
  }
  const base::json::Value* payload = parsed->json_body();
  if (payload == nullptr) std::abort();  // posted payloads are always JSON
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
