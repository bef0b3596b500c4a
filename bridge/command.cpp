/*
 * Builds the kinds of command response and sends a request's one answer through the responder's
 * callback.
 */
#include "bridge/command.h"

namespace kelvora::bridge {

CommandResponse CommandResponse::ok(const base::json::Value& value) {
  return CommandResponse{Kind::kJson, base::json::write(value), {}, {}};
}

CommandResponse CommandResponse::ok_json_text(std::string text) {
  return CommandResponse{Kind::kJson, std::move(text), {}, {}};
}

CommandResponse CommandResponse::bytes(Bytes data) {
  return CommandResponse{Kind::kRaw, {}, std::move(data), {}};
}

CommandResponse CommandResponse::delivery(std::string event_data_json,
                                          std::vector<std::uint32_t> ids) {
  return CommandResponse{Kind::kJson, std::move(event_data_json), {}, std::move(ids)};
}

CommandResponse CommandResponse::failure(std::string_view message) {
  return CommandResponse{Kind::kError, base::json::quote(message), {}, {}};
}

CommandResponder::CommandResponder(CommandResponder&& other) noexcept
    : deliver_(std::move(other.deliver_)), answered_(other.answered_.load()) {
  other.answered_.store(true);  // the moved-from object can no longer answer
}

void CommandResponder::respond(CommandResponse response) {
  // The exchange lets just one of several threads pass: the first caller sets the flag and
  // delivers, and each later one finds it set and returns.
  if (answered_.exchange(true)) return;
  if (deliver_) deliver_(std::move(response));
  // Dropping the callback frees what it captured as soon as the answer is out, not when the
  // responder goes.
  deliver_ = nullptr;
}

}  // namespace kelvora::bridge
