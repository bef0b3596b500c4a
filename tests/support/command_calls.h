#pragma once

// Calls into a service as the router would, for unit tests of services:
// invocations built from JSON text, and the answers they got, from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_byte_member.h"
#include "base/url.h"
#include "bridge/invocation.h"
#include "bridge/service.h"

namespace kelvora::testing {

// The answers of the responders it hands out, in arrival order: a result as its JSON
// text, a rejection as "error: <message>".
class Answers {
 public:
  bridge::CommandResponder responder() {
    return bridge::CommandResponder([this](bridge::CommandResponse response) {
      std::string text = response.json;
      if (response.kind == bridge::CommandResponse::Kind::kError) {
        text = "error: " + base::json::parse(response.json).value().as_string();
      }
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
    });
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  // The only answer so far; none when there is none or more than one.
  std::optional<std::string> only() const {
    std::lock_guard lock(mutex_);
    if (texts_.size() != 1) return std::nullopt;
    return texts_.front();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// `command` (its bare name) with a JSON payload, sent from `from`. With
// `byte_argument`, that member is read as the `ipc` scheme reads it for a service
// that asks for it (Service::byte_argument).
inline bridge::Invocation invocation(const std::string& command, const std::string& payload,
                                     bridge::WebViewRef from, bridge::CommandResponder responder,
                                     bridge::ChannelHub* channels = nullptr,
                                     std::string_view byte_argument = {}) {
  base::json::ByteMember member{byte_argument, std::nullopt};
  auto body = byte_argument.empty() ? base::json::parse(payload).value()
                                    : base::json::parse(payload, member).value();
  return bridge::Invocation{
      bridge::CommandRequest{command,
                             1,
                             2,
                             base::Url::parse("http://localhost:9003").value(),
                             std::move(body),
                             {},
                             "key",
                             std::move(member.bytes)},
      std::move(from),
      {},
      std::move(responder),
      channels};
}

// One command run to its answer on this thread, for services that answer before
// `handle` returns. Channel arguments open on `channels` when given. The payload is
// read as the `ipc` scheme reads it, or with `read_bytes` false as the message
// fallback reads it (every argument a JSON value).
struct ServiceAnswer {
  bool taken = false;                                    // the service knew the command
  std::optional<bool> ok;                                // none while unanswered
  std::string text;                                      // the JSON answer, or the error's text
  std::optional<bridge::Bytes> raw;                      // a byte answer
  std::optional<std::vector<std::uint32_t>> deliver_to;  // an event the answer carries
};

inline ServiceAnswer call_service(bridge::Service& service, const std::string& command,
                                  const std::string& payload = "{}",
                                  const std::string& web_view = "main",
                                  bridge::ChannelHub* channels = nullptr, bool read_bytes = true,
                                  std::vector<platform::HttpHeader> headers = {}) {
  auto answer = std::make_shared<ServiceAnswer>();
  bridge::Invocation call =
      invocation(command, payload, bridge::WebViewRef{web_view, web_view},
                 bridge::CommandResponder([answer](bridge::CommandResponse response) {
                   const bool failed = response.kind == bridge::CommandResponse::Kind::kError;
                   answer->ok = !failed;
                   answer->deliver_to = response.deliver_to;
                   answer->text = failed ? base::json::parse(response.json).value().as_string()
                                         : response.json;
                   if (response.kind == bridge::CommandResponse::Kind::kRaw) {
                     answer->raw = std::move(response.raw);
                   }
                 }),
                 channels, read_bytes ? service.byte_argument(command) : std::string_view());
  call.request.headers = std::move(headers);
  answer->taken = service.handle(call);
  return *answer;
}

}  // namespace kelvora::testing
