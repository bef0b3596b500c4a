#include "services/token_bucket.h"

namespace kelvora::services {

bool TokenBucket::take(Clock::time_point now) {
  if (tokens_ < capacity_ && now >= refill_at_) {
    // Whole intervals since the first missing token was due; the remainder carries on.
    const auto due = static_cast<std::size_t>((now - refill_at_) / interval_) + 1;
    if (due >= capacity_ - tokens_) {
      tokens_ = capacity_;
    } else {
      tokens_ += due;
      refill_at_ += interval_ * static_cast<Clock::rep>(due);
    }
  }
  if (tokens_ == 0) return false;
  if (tokens_ == capacity_) refill_at_ = now + interval_;
  --tokens_;
  return true;
}

}  // namespace kelvora::services
