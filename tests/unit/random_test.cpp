/*
 * Checks random bytes in two ways: the system source is judged by size and spread, while the
 * chunking and error handling of fill_random_from are checked with scripted sources. Those sources
 * log each requested length in g_requests, so a test must clear it before it starts.
 */
#include "base/random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace kelvora::base {
namespace {

TEST(Random, FillsAnyCountFromTheSystemSource) {
  // 255, 256 and 257 straddle the chunk limit, and 0 must succeed with an empty result.
  for (const std::size_t count : {0u, 1u, 255u, 256u, 257u, 1000u}) {
    const auto bytes = random_bytes(count);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(bytes->size(), count);
  }
  // Two 1000-byte draws that agree, or a draw that is all one value, means no randomness.
  const auto a = random_bytes(1000);
  const auto b = random_bytes(1000);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // 1000 uniform bytes give about 251 distinct values on average, so 100 leaves a wide margin.
  EXPECT_GT(std::set<unsigned char>(a->begin(), a->end()).size(), 100u);
}

TEST(Random, U32DrawsDiffer) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 64; ++i) {
    const auto n = random_u32();
    ASSERT_TRUE(n.has_value()) << n.error().message;
    seen.insert(*n);
  }
  EXPECT_GT(seen.size(), 60u);
}

std::vector<std::size_t> g_requests;

// Fills each chunk with the number of the call, so the buffer later shows which call wrote which
// part.
int recording_source(void* buffer, std::size_t length) {
  g_requests.push_back(length);
  std::memset(buffer, static_cast<int>(g_requests.size()), length);
  return 0;
}

TEST(Random, AsksTheSourceInChunksOfAtMost256Bytes) {
  g_requests.clear();
  std::vector<unsigned char> out(700, 0);
  ASSERT_TRUE(fill_random_from(&recording_source, out).has_value());
  EXPECT_THAT(g_requests, testing::ElementsAre(256u, 256u, 188u));
  // Each chunk lands in its own part of the buffer.
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[255], 1);
  EXPECT_EQ(out[256], 2);
  EXPECT_EQ(out[512], 3);
  EXPECT_EQ(out[699], 3);
}

// Sets errno before returning -1, since the error message is built from it. A 600-byte request
// would need three chunks, so two logged calls prove that the third was not made.
int failing_after_one_chunk(void* buffer, std::size_t length) {
  g_requests.push_back(length);
  if (g_requests.size() > 1) {
    errno = ENOSYS;
    return -1;
  }
  std::memset(buffer, 1, length);
  return 0;
}

TEST(Random, SourceFailureIsAnErrorNamingTheCause) {
  g_requests.clear();
  std::vector<unsigned char> out(600, 0);
  const auto result = fill_random_from(&failing_after_one_chunk, out);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            std::string("secure random source failed: ") + std::strerror(ENOSYS));
  EXPECT_EQ(g_requests.size(), 2u);  // stops at the first failure
}

}  // namespace
}  // namespace kelvora::base
