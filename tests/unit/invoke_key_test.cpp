/*
 * Checks make_invoke_key with its default random source, with one that counts upwards and so makes
 * the text predictable, and with one that fails, which must give an error and no key.
 */
#include "src/invoke_key.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace kelvora::shell {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime) {
  auto first = make_invoke_key();
  auto second = make_invoke_key();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), kInvokeKeyLength);
  EXPECT_EQ(first->find_first_not_of(kZ85Alphabet), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

TEST(InvokeKey, EncodesSixteenRandomBytesBigEndian) {
  auto counting = [](void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Gives the bytes 0 to 15. The first four, 00 01 02 03, read as 66051 = 9 * 7225 + 12 * 85 +
    // 6, so the base-85 digits are 0, 0, 9, 12, 6 and the key starts with `009c6`.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i);
    return 0;
  };
  auto key = make_invoke_key(counting);
  ASSERT_TRUE(key.has_value()) << key.error().message;
  EXPECT_EQ(*key, "009c61o!#m2NH?C3>iWS");
}

TEST(InvokeKey, ReportsAFailingRandomSource) {
  auto failing = [](void*, std::size_t) {
    errno = ENOSYS;
    return -1;
  };
  auto key = make_invoke_key(failing);
  ASSERT_FALSE(key.has_value());
  EXPECT_FALSE(key.error().message.empty());
}

}  // namespace
}  // namespace kelvora::shell
