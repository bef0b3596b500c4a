/*
 * Names status icons: generated ids join the process id to a process-wide counter, and shown
 * titles join the product name to the spec's title.
 */
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/status_icons.h"

namespace kelvora::platform {

std::uint64_t next_status_icon_number() noexcept {
  static std::atomic<std::uint64_t> counter{0};
  // fetch_add returns the value before the addition, so the first caller gets 1.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string generated_status_icon_id() {
  return std::to_string(getpid()) + "-" + std::to_string(next_status_icon_number());
}

std::string shown_status_icon_title(const StatusIconSpec& spec, std::string_view product) {
  if (spec.title.empty()) return std::string(product);
  if (!spec.page_made) return spec.title;
  return std::string(product) + " – " + spec.title;
}

}  // namespace kelvora::platform
