// Everything a page can send to the shell's command transport: scheme requests with
// any path, headers and body, and posted message texts. Nothing may crash, a body is
// never read unless the request carries the right invoke key and comes from the
// application's own page, and what parses must hold together.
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
#include "bridge/transport.h"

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

void fuzz_scheme(std::string_view input) {
  std::string_view body;
  const platform::SchemeRequest request = scheme_request(input, body);
  int reads = 0;
  bool asked = false;
  bridge::BodyAccess access = bridge::BodyAccess::kWrongKey;
  const auto parsed = bridge::parse_ipc_request(
      request,
      [&]() -> base::Result<bridge::Bytes> {
        ++reads;
        return bridge::Bytes(body.begin(), body.end());
      },
      [&](std::string_view key, const base::Url& origin, std::string_view) {
        asked = true;
        // The application's page here is http://localhost; any other origin may not run.
        if (key != kKey) access = bridge::BodyAccess::kWrongKey;
        else if (origin.host() == "localhost") access = bridge::BodyAccess::kRead;
        else access = bridge::BodyAccess::kSkip;
        return access;
      });
  if (reads > 1) std::abort();
  // The body is read for requests the gate lets through, and only for them.
  if (reads == 1 && (!asked || access != bridge::BodyAccess::kRead)) std::abort();
  if (!parsed) {
    if (parsed.error().wrong_key && (reads != 0 || access != bridge::BodyAccess::kWrongKey)) {
      std::abort();
    }
    if (!parsed.error().wrong_key && parsed.error().message.empty()) std::abort();
    return;
  }
  if (parsed->invoke_key != kKey) std::abort();
  if (access == bridge::BodyAccess::kSkip) {
    const base::json::Value* value = parsed->json_body();
    const bool empty = value != nullptr ? *value == base::json::Value::object()
                                        : std::get<bridge::Bytes>(parsed->body).empty();
    if (!empty) std::abort();
  }
  // A JSON body written back reads as the same value.
  if (const base::json::Value* value = parsed->json_body()) {
    const auto again = base::json::parse(base::json::write(*value));
    if (!again || !(*again == *value)) std::abort();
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
