#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

using Bytes = std::vector<std::uint8_t>;

// The numbers in decimal with a comma between them: listener ids in a header, bytes
// or ids inside a script's array literal.
template <class Numbers>
std::string comma_separated(const Numbers& numbers) {
  std::string out;
  for (const auto number : numbers) {
    if (!out.empty()) out += ',';
    out += std::to_string(number);
  }
  return out;
}

// One command from a page, as the transport read it.
struct CommandRequest {
  std::string command;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  base::Url url;  // the origin of the sending page
  std::variant<base::json::Value, Bytes> body;
  std::vector<platform::HttpHeader> headers;
  std::string invoke_key;
  // The bytes of the argument its service reads as bytes (Service::byte_argument),
  // when the transport found a byte array there; the JSON body then lacks that member.
  std::optional<Bytes> byte_argument;

  bool has_json_body() const noexcept { return body.index() == 0; }
  const base::json::Value* json_body() const noexcept {
    return std::get_if<base::json::Value>(&body);
  }
};

// The single result of one command.
struct CommandResponse {
  enum class Kind : std::uint8_t { kJson, kRaw, kError };
  Kind kind = Kind::kJson;
  std::string json;  // kJson: the result's JSON text; kError: the error value's JSON text
  Bytes raw;         // kRaw
  // Set on an event delivered with the answer: the page hands `json` (the event data)
  // to its event dispatcher for these listener ids, then resolves with null, or
  // rejects with the text of what a listener threw. One trip, no ordering question.
  std::optional<std::vector<std::uint32_t>> deliver_to;

  static CommandResponse ok(const base::json::Value& value);
  static CommandResponse ok_json_text(std::string text);
  static CommandResponse bytes(Bytes data);
  static CommandResponse delivery(std::string event_data_json, std::vector<std::uint32_t> ids);
  // The usual failure: the error's text as a JSON string.
  static CommandResponse failure(std::string_view message);
};

// Takes exactly one answer for a request, from any thread, and sends it back on the
// path the request came by. Later answers are ignored; dropping it unanswered sends
// nothing.
class CommandResponder {
 public:
  using Deliver = std::move_only_function<void(CommandResponse)>;

  explicit CommandResponder(Deliver deliver) : deliver_(std::move(deliver)) {}
  CommandResponder(const CommandResponder&) = delete;
  CommandResponder& operator=(const CommandResponder&) = delete;
  CommandResponder(CommandResponder&& other) noexcept;
  CommandResponder& operator=(CommandResponder&&) = delete;
  ~CommandResponder() = default;

  void respond(CommandResponse response);
  void resolve(const base::json::Value& value) { respond(CommandResponse::ok(value)); }
  void reject(std::string_view message) { respond(CommandResponse::failure(message)); }

 private:
  Deliver deliver_;
  std::atomic<bool> answered_{false};
};

}  // namespace kelvora::bridge
