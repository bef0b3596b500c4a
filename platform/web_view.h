#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace kelvora::platform {

// A script the web view places into each document before the page's own scripts.
struct UserScript {
  std::string source;
  bool main_frame_only = true;
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// One request to a custom URL scheme, as plain values.
struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  // Reads the body on demand, on the main thread while the request is handled; the
  // bridge asks only after the headers that identify its own pages were checked.
  std::function<base::Result<std::vector<std::uint8_t>>()> read_body;
  // The same body in parts, for a caller that reads a large one elsewhere: called on
  // the main thread like `read_body`, it gives a reader that may then be called from
  // any one thread at a time until the request is answered. Each call appends up to
  // `most` more bytes to `out`; fewer means the body has ended.
  using BodyPart =
      std::function<base::Result<void>(std::size_t most, std::vector<std::uint8_t>& out)>;
  std::function<BodyPart()> open_body;
  std::string web_view_label;
};

struct SchemeResponse {
  std::uint16_t status = 200;
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;
};

// Completes one scheme request, exactly once, from any thread. Dropping it without
// an answer leaves the request unanswered: the page gets nothing.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void respond(SchemeResponse response) = 0;
};

using SchemeHandler =
    std::function<void(SchemeRequest request, std::unique_ptr<SchemeResponder> responder)>;

// A value a page posted to the "ipc" script message channel. Its text is read in
// parts, so that a message is judged by its ends before all of it is copied.
struct ScriptMessage {
  // The text's length in UTF-16 code units; none when the posted value is not a string.
  std::optional<std::size_t> length;
  // `count` code units of the text from `from` on (clamped to the text), as UTF-8.
  // Main thread only, while the message is handled.
  std::function<std::string(std::size_t from, std::size_t count)> read;
  std::string frame_url;
  std::string web_view_label;

  // A message whose text is already at hand, counted in bytes.
  static ScriptMessage of_text(std::optional<std::string> text, std::string frame_url,
                               std::string web_view_label) {
    ScriptMessage message{std::nullopt, nullptr, std::move(frame_url), std::move(web_view_label)};
    if (text) {
      message.length = text->size();
      message.read = [text = std::move(*text)](std::size_t from, std::size_t count) {
        return from >= text.size() ? std::string() : text.substr(from, count);
      };
    }
    return message;
  }
};

using ScriptMessageHandler = std::function<void(ScriptMessage message)>;

// A press or release of an extra mouse button over a web view. Positions are in
// points within the web view.
struct MouseButtonEvent {
  bool press = true;
  int button = 3;  // 3 back, 4 forward
  double x = 0;
  double y = 0;
  std::uint32_t buttons = 0;  // bit n set while button n is down
  int click_count = 1;
  bool control = false;
  bool command = false;
  bool shift = false;
  bool option = false;
};

// A web view; every member must be called on the main thread.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const noexcept = 0;
  virtual std::string url() const = 0;
  virtual void load_url(const std::string& url) = 0;
  virtual void reload() = 0;
  // Evaluates a script in the top-level document; its result is ignored. `done`,
  // when given, is told on the main thread whether the script ran without throwing.
  virtual void evaluate_script(
      const std::string& script,
      std::move_only_function<void(base::Result<void>)> done = nullptr) = 0;
};

}  // namespace kelvora::platform
