#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kelvora::bridge {

// The line on standard error about a request dropped for a wrong invoke key. A page
// can send such requests in a loop, so at most one line is written per interval;
// the next line says how many were dropped silently in between. No line names a key.
class WrongKeyReport {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(std::string_view line)>;

  static constexpr std::chrono::seconds kInterval{1};

  // Defaults: the steady clock and standard error.
  explicit WrongKeyReport(Clock clock = nullptr, Sink sink = nullptr);

  void dropped();

 private:
  Clock clock_;
  Sink sink_;
  std::mutex mutex_;
  bool reported_ = false;
  std::chrono::steady_clock::time_point last_line_{};
  std::uint64_t unreported_ = 0;
};

}  // namespace kelvora::bridge
