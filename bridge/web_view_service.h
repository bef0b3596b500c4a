#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_table.h"

namespace kelvora::bridge {

// The `webview` service: the web views, and where a web view sits in its window and
// how large it is, in physical pixels. The commands that create, change or remove
// web views are known but not carried out: the access table keeps them from pages,
// and should one get through, it is answered with an error. Commands run on the task
// pool and do their window-system work on the main thread.
class WebViewService final : public TableService<WebViewService> {
 public:
  WebViewService();

  // `window.print` through the shell.
  std::optional<std::string> page_script() const override;

  static std::span<const Command<WebViewService>> commands() noexcept;

 private:
  base::Result<void> all_web_views(Invocation& invocation) const;
  // `webview_position` and `webview_size`.
  base::Result<void> place(Invocation& invocation) const;
};

}  // namespace kelvora::bridge
