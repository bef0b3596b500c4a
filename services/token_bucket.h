#pragma once

#include <chrono>
#include <cstddef>

namespace kelvora::services {

// Allows a burst of `capacity` events, then one every `interval`: each event takes a
// token, and tokens come back one per interval up to the capacity. The caller gives
// the time, so the bucket itself has no clock. Not thread-safe.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  TokenBucket(std::size_t capacity, Clock::duration interval)
      : capacity_(capacity), interval_(interval), tokens_(capacity) {}

  // Takes a token if there is one at `now`.
  bool take(Clock::time_point now);

 private:
  std::size_t capacity_;
  Clock::duration interval_;
  std::size_t tokens_;
  // When the next token comes back; unset while the bucket is full.
  Clock::time_point refill_at_{};
};

}  // namespace kelvora::services
