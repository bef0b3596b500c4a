#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.h"

namespace kelvora::bridge {

// The `webview` family: the web views, and where a web view sits in its window and
// how large it is, in physical pixels. The commands that create, change or remove
// web views are known but not carried out: the access table keeps them from pages,
// and should one get through, it is answered with an error. Commands run on the task
// pool and do their window-system work on the main thread.
class WebViewFamily final : public Service {
 public:
  WebViewFamily();

  // `window.print` through the shell.
  std::optional<std::string> page_script() const override;
  Execution execution(std::string_view command) const override;
  base::Result<void> initialise(ServiceContext& context,
                                const base::json::Value& settings) override;
  bool handle(Invocation& invocation) override;

 private:
  // A command the family carries out, on its worker.
  void run(Invocation& invocation) const;

  const ServiceContext* context_ = nullptr;
};

}  // namespace kelvora::bridge
