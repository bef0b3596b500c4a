/*
 * Counts dropped requests under a mutex and writes a summary line at most once per interval.
 */
#include "bridge/wrong_key_report.h"

#include <cstdio>

namespace kelvora::bridge {

WrongKeyReport::WrongKeyReport(Clock clock, Sink sink)
    : clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      sink_(sink ? std::move(sink) : Sink([](std::string_view line) {
        (void)std::fwrite(line.data(), 1, line.size(), stderr);
      })) {}

void WrongKeyReport::dropped() {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // After a line at 10.0 s, drops at 10.2 and 10.9 are only counted; one at 11.0 reports 2 more.
    if (reported_ && now - last_line_ < kInterval) {
      ++unreported_;
      return;
    }
    line = "kelvora: dropped a command request that carried a wrong invoke key";
    if (unreported_ > 0) {
      line += " (and " + std::to_string(unreported_) + " more since the last report)";
    }
    line += '\n';
    reported_ = true;
    last_line_ = now;
    unreported_ = 0;
  }
  // Called after the lock is released, so slow output does not block other callers.
  sink_(line);
}

}  // namespace kelvora::bridge
