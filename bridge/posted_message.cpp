#include "bridge/posted_message.h"

#include "base/json_byte_member.h"
#include "base/json_decode.h"
#include "base/script_template.h"
#include "bridge/http_header.h"
#include "bridge/listener_names.h"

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

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the JSON values at the start of a message by hand: each is taken from the
// text up to its end and decoded alone, so nothing after the last wanted member is
// read.
class HeadReader {
 public:
  explicit HeadReader(std::string_view text) : text_(text) {}

  void skip_space() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  std::size_t at() const { return at_; }

  // The extent of the scalar value at the current place: a string, or a number or
  // literal up to the next delimiter. Containers are not read here.
  std::optional<std::string_view> scalar() {
    skip_space();
    const std::size_t begin = at_;
    if (at_ >= text_.size()) return std::nullopt;
    if (text_[at_] == '"') {
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] == '\\') {
          ++at_;
        } else if (text_[at_] == '"') {
          ++at_;
          return text_.substr(begin, at_ - begin);
        }
      }
      return std::nullopt;
    }
    if (text_[at_] == '{' || text_[at_] == '[') return std::nullopt;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
           !is_json_space(text_[at_])) {
      ++at_;
    }
    if (at_ == begin) return std::nullopt;
    return text_.substr(begin, at_ - begin);
  }

  // Decodes the value just read (`extent`, which ends at the current place) as T;
  // errors end with its position in the whole text, as a whole-text decode says it.
  template <class T>
  base::Result<T> decode(std::string_view extent) {
    const std::size_t begin = at_ - extent.size();
    auto value = base::json::parse(extent);
    if (!value) return base::fail("invalid message" + base::json::position_suffix(text_, at_));
    auto decoded = base::json::decode_value<T>(*value);
    if (!decoded) {
      return base::fail(decoded.error().message +
                        base::json::position_suffix(text_, begin + decoded.error().offset));
    }
    return std::move(*decoded);
  }

  // For a value just read, at its end, as a whole-text decode places it.
  base::Error fail_after(std::string_view message) const {
    return base::Error(std::string(message) + base::json::position_suffix(text_, at_));
  }
  base::Error fail_here(std::string_view message) const {
    // The offending byte counts as read, as in the reader's own errors.
    const std::size_t consumed = at_ < text_.size() ? at_ + 1 : text_.size();
    return base::Error(std::string(message) + base::json::position_suffix(text_, consumed));
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

base::Result<PostedHead> read_posted_head(std::string_view text) {
  HeadReader reader(text);
  if (!reader.take('{')) {
    return std::unexpected(reader.fail_here("a command message must be a JSON object"));
  }
  PostedHead head;
  bool has_cmd = false;
  bool has_callback = false;
  bool has_error = false;
  while (!(has_cmd && has_callback && has_error)) {
    reader.skip_space();
    if (reader.at() >= text.size() || text[reader.at()] == '}') break;
    if (has_cmd || has_callback || has_error) {
      if (!reader.take(',')) return std::unexpected(reader.fail_here("expected `,`"));
    }
    auto key_text = reader.scalar();
    if (!key_text || key_text->front() != '"') {
      return std::unexpected(reader.fail_here("key must be a string"));
    }
    const std::string key = KELVORA_TRY(reader.decode<std::string>(*key_text));
    if (key != "cmd" && key != "callback" && key != "error") break;
    if (!reader.take(':')) return std::unexpected(reader.fail_here("expected `:`"));
    auto value = reader.scalar();
    if (!value) {
      return std::unexpected(reader.fail_here("invalid value for `" + key + "`"));
    }
    if (key == "cmd") {
      if (has_cmd) return std::unexpected(reader.fail_after("duplicate field `cmd`"));
      head.cmd = KELVORA_TRY(reader.decode<std::string>(*value));
      has_cmd = true;
      continue;
    }
    const auto id = KELVORA_TRY(reader.decode<std::uint32_t>(*value));
    bool& has = key == "callback" ? has_callback : has_error;
    if (has) return std::unexpected(reader.fail_after("duplicate field `" + key + "`"));
    (key == "callback" ? head.callback : head.error) = id;
    has = true;
  }
  // The client writes these three first; a message that does not has none of them.
  for (const auto& [has, name] : {std::pair{has_cmd, "cmd"}, std::pair{has_callback, "callback"},
                                  std::pair{has_error, "error"}}) {
    if (!has) {
      return base::fail("missing field `" + std::string(name) + "`" +
                        base::json::position_suffix(text, text.size()));
    }
  }
  return head;
}

std::optional<std::string_view> read_posted_key(std::string_view tail) {
  constexpr std::string_view kMember = "\"__BRIDGE_INVOKE_KEY__\"";
  std::size_t end = tail.size();
  auto skip_back = [&] {
    while (end > 0 && is_json_space(tail[end - 1])) --end;
  };
  skip_back();
  if (end == 0 || tail[--end] != '}') return std::nullopt;
  skip_back();
  if (end == 0 || tail[--end] != '"') return std::nullopt;
  const std::size_t key_end = end;
  const std::size_t open = tail.rfind('"', key_end == 0 ? 0 : key_end - 1);
  if (open == std::string_view::npos || open == key_end) return std::nullopt;
  // A key with an escaped quote is no run's key: the member is not found.
  end = open;
  skip_back();
  if (end == 0 || tail[--end] != ':') return std::nullopt;
  skip_back();
  if (end < kMember.size() || tail.substr(end - kMember.size(), kMember.size()) != kMember) {
    return std::nullopt;
  }
  end -= kMember.size();
  skip_back();
  if (end == 0 || (tail[end - 1] != ',' && tail[end - 1] != '{')) return std::nullopt;
  return tail.substr(open + 1, key_end - open - 1);
}

base::Result<CommandRequest> parse_posted_message(std::string_view text, const base::Url& frame_url,
                                                  std::string_view byte_argument) {
  base::json::ByteMember member{byte_argument, std::nullopt, "payload"};
  const base::json::Value tree = KELVORA_TRY(
      byte_argument.empty() ? base::json::parse(text) : base::json::parse(text, member));
  auto decoded = base::json::decode_value<PostedMessage>(tree);
  if (!decoded) {
    return base::fail(decoded.error().message +
                      base::json::position_suffix(text, decoded.error().offset));
  }
  PostedMessage& message = *decoded;
  std::vector<platform::HttpHeader> headers;
  if (std::optional<PostedOptions>& options = message.options; options.has_value()) {
    headers = std::move(options.value().headers.headers);
  }
  // Only the main frame's transport client can post, so its answers may carry events.
  if (find_header(headers, kEventsInAnswerHeader) == nullptr) {
    headers.push_back({std::string(kEventsInAnswerHeader), "answer"});
  }
  return CommandRequest{std::move(message.cmd),
                        message.callback,
                        message.error,
                        frame_url,
                        std::move(message.payload),
                        std::move(headers),
                        std::move(message.invoke_key),
                        std::move(member.bytes)};
}

// Objects and arrays go through JSON.parse, as channel values do: in a literal a
// "__proto__" member would set the value's prototype instead of being a member.
std::string callback_expression(std::uint32_t id, std::string_view json_text) {
  constexpr std::size_t kStringLimit = (std::size_t{1} << 30) - 2;
  std::string value;
  if (!json_text.empty() && (json_text.front() == '{' || json_text.front() == '[')) {
    std::string parsed = base::json_parse_expression(json_text);
    if (parsed.size() < kStringLimit) value = std::move(parsed);
  }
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

namespace {

// The event and the answer in one script, so the listeners run before the command
// settles, and a listener that throws rejects it with the exception's text.
std::string delivery_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error) {
  const std::string ids = "[" + comma_separated(*response.deliver_to) + "]";
  std::string out = "(function () { const fn = window['";
  out += kListenersFunctionName;
  out += "']; try { fn && fn(" + base::json_parse_expression(std::string_view(response.json)) +
         ", " + ids +
         "); } catch (failure) { let text = 'an event listener threw'; try { text = "
         "String(failure); } catch {} " +
         callback_call(error, "text") + "; return; } " + callback_call(callback, "null") + "; })()";
  return out;
}

}  // namespace

std::string fallback_answer_script(const CommandResponse& response, std::uint32_t callback,
                                   std::uint32_t error) {
  switch (response.kind) {
    case CommandResponse::Kind::kJson: {
      auto valid = base::json::parse(response.json);
      if (!valid) return callback_expression(error, base::json::quote(valid.error().message));
      if (response.deliver_to) return delivery_answer_script(response, callback, error);
      return callback_expression(callback, response.json);
    }
    case CommandResponse::Kind::kRaw:
      return callback_expression(callback, "[" + comma_separated(response.raw) + "]");
    case CommandResponse::Kind::kError:
      return callback_expression(error, response.json);
  }
  return {};
}

}  // namespace kelvora::bridge
