#include "services/token_bucket.h"

#include <gtest/gtest.h>

namespace kelvora::services {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TokenBucket, BurstThenOnePerInterval) {
  TokenBucket bucket(10, seconds(1));
  const auto t0 = TokenBucket::Clock::time_point() + seconds(1000);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(bucket.take(t0)) << i;
  EXPECT_FALSE(bucket.take(t0));
  EXPECT_FALSE(bucket.take(t0 + milliseconds(999)));
  EXPECT_TRUE(bucket.take(t0 + seconds(1)));
  EXPECT_FALSE(bucket.take(t0 + milliseconds(1500)));
  EXPECT_TRUE(bucket.take(t0 + seconds(2)));
  // Three intervals pass: three tokens, not more, and the fraction carries on.
  const auto later = t0 + milliseconds(5500);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.take(later)) << i;
  EXPECT_FALSE(bucket.take(later));
  EXPECT_TRUE(bucket.take(t0 + seconds(6)));
  // A long quiet time refills the burst and no more.
  const auto rested = t0 + seconds(3600);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(bucket.take(rested)) << i;
  EXPECT_FALSE(bucket.take(rested));
}

TEST(TokenBucket, AFullBucketSavesNothingUp) {
  TokenBucket bucket(2, seconds(1));
  const auto t0 = TokenBucket::Clock::time_point() + seconds(10);
  EXPECT_TRUE(bucket.take(t0));
  EXPECT_TRUE(bucket.take(t0 + milliseconds(1200)));  // the first token came back at t0+1
  EXPECT_TRUE(bucket.take(t0 + milliseconds(1200)));
  EXPECT_FALSE(bucket.take(t0 + milliseconds(1900)));
  EXPECT_TRUE(bucket.take(t0 + milliseconds(2200)));
}

}  // namespace
}  // namespace kelvora::services
