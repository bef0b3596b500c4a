#include "src/app_web_views.h"

#include <utility>

#include "platform/main_thread.h"

namespace kelvora::shell {

namespace {

// Tells an evaluation's caller that it never ran, when the main thread dropped it.
void report_loop_ended(bridge::EvaluationDone& done) {
  if (done) done(base::fail(std::string(platform::MainThread::kLoopEnded)));
}

}  // namespace

std::optional<bridge::WebViewRef> AppWebViews::find(std::string_view label) const {
  platform::assert_main_thread();
  platform::Application* app = app_.load();
  if (app == nullptr || app->find_window(label) == nullptr) return std::nullopt;
  return bridge::WebViewRef{std::string(label), std::string(label)};
}

std::vector<bridge::WebViewRef> AppWebViews::list() const {
  platform::Application* app = app_.load();
  if (app == nullptr) return {};
  auto labels = app->main_thread().invoke_and_wait([app] { return app->window_labels(); });
  std::vector<bridge::WebViewRef> out;
  if (!labels) return out;
  for (std::string& label : *labels) out.push_back({label, label});
  return out;
}

std::string AppWebViews::page_url(std::string_view label) const {
  platform::assert_main_thread();
  platform::Application* app = app_.load();
  platform::Window* window = app != nullptr ? app->find_window(label) : nullptr;
  return window != nullptr ? window->web_view().url() : std::string();
}

void AppWebViews::evaluate(std::string label, std::string script, bridge::EvaluationDone done) {
  evaluate_if(std::move(label), std::move(script), nullptr, {}, std::move(done));
}

void AppWebViews::evaluate_if(std::string label, std::string script, std::function<bool()> current,
                              std::string refusal, bridge::EvaluationDone done) {
  platform::Application* app = app_.load();
  if (app == nullptr) return report_loop_ended(done);
  app->main_thread().invoke_or_drop(
      std::move(done),
      [app, label = std::move(label), script = std::move(script), current = std::move(current),
       refusal = std::move(refusal)](bridge::EvaluationDone finished) mutable {
        if (current && !current()) {
          if (finished) finished(base::fail(std::move(refusal)));
          return;
        }
        platform::Window* window = app->find_window(label);
        if (window == nullptr) {
          if (finished) finished(base::fail(std::string(bridge::kWebViewNotFound)));
          return;
        }
        window->web_view().evaluate_script(script, std::move(finished));
      },
      report_loop_ended);
}

}  // namespace kelvora::shell
