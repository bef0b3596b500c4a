#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kelvora::bridge {

// A web view and the window that holds it.
struct WebViewRef {
  std::string window_label;
  std::string web_view_label;

  friend bool operator==(const WebViewRef&, const WebViewRef&) = default;
};

// The answer about a web view label that no web view has.
inline constexpr std::string_view kWebViewNotFound = "webview not found";

// Told once whether a script ran in its page: an error when the web view was gone,
// the loop had ended or the script threw.
using EvaluationDone = std::move_only_function<void(base::Result<void>)>;

// The shell's web views as the bridge and the services see them.
class WebViewDirectory {
 public:
  virtual ~WebViewDirectory() = default;
  // The web view with this label and its window; main thread only.
  virtual std::optional<WebViewRef> find(std::string_view web_view_label) const = 0;
  // Every web view, in label order. Callable from any thread; off the main thread it
  // waits for the main thread, and lists nothing once the event loop has ended.
  virtual std::vector<WebViewRef> list() const = 0;
  // The address of the page the web view shows; main thread only.
  virtual std::string page_url(std::string_view web_view_label) const = 0;
  // Evaluates a script in the web view's top document. Callable from any thread; the
  // script runs on the main thread, and not at all when the web view is gone. `done`,
  // when given, is called once, on the main thread or, when the script cannot be
  // handed over any more, on the calling thread.
  virtual void evaluate(std::string web_view_label, std::string script,
                        EvaluationDone done = nullptr) = 0;
  // The same, but the script is dropped, and `done` told `refusal`, unless `current`
  // still answers true on the main thread just before the script goes to the page:
  // what a document sent must not run in the one that replaced it.
  virtual void evaluate_if(std::string web_view_label, std::string script,
                           std::function<bool()> current, std::string refusal,
                           EvaluationDone done = nullptr) {
    if (!current()) {
      if (done) done(base::fail(std::move(refusal)));
      return;
    }
    evaluate(std::move(web_view_label), std::move(script), std::move(done));
  }
};

}  // namespace kelvora::bridge
