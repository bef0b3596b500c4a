#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/web_view_directory.h"
#include "platform/application.h"

namespace kelvora::shell {

// The application's windows as the bridge sees them; each window holds one web view
// under the same label.
class AppWebViews final : public bridge::WebViewDirectory {
 public:
  void attach(platform::Application& app) { app_.store(&app); }
  void detach() { app_.store(nullptr); }

  std::optional<bridge::WebViewRef> find(std::string_view label) const override;
  std::vector<bridge::WebViewRef> list() const override;
  std::string page_url(std::string_view label) const override;
  void evaluate(std::string label, std::string script, bridge::EvaluationDone done) override;
  // Checked where documents change, on the main thread, right before the hand-over;
  // without `current` the script always runs.
  void evaluate_if(std::string label, std::string script, std::function<bool()> current,
                   std::string refusal, bridge::EvaluationDone done) override;

 private:
  std::atomic<platform::Application*> app_{nullptr};
};

}  // namespace kelvora::shell
