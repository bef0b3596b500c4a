#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_table.h"

namespace kelvora::bridge {

// The answer about a window label that no window has.
inline constexpr std::string_view kWindowNotFound = "window not found";

// The `window` service: what a page may read of a window (geometry in physical
// pixels, state, title), the monitors, the pointer, the desktop's theme, and the
// drag region's double click. The commands that change or create windows are known
// but not carried out: the access table keeps them from pages, and should one get
// through, it is answered with an error, never with a success that did nothing.
// Commands run on the task pool and do their window-system work on the main thread.
class WindowService final : public TableService<WindowService> {
 public:
  // `os_name` shapes the drag region script (when a double click toggles).
  explicit WindowService(std::string_view os_name);

  std::optional<std::string> page_script() const override { return page_script_; }

  static std::span<const Command<WindowService>> commands() noexcept;

 private:
  base::Result<void> all_windows(Invocation& invocation) const;
  base::Result<void> monitor_from_point(Invocation& invocation) const;
  // Any of the reads of one window or of what surrounds it.
  base::Result<void> read(Invocation& invocation) const;

  std::string page_script_;
};

}  // namespace kelvora::bridge
