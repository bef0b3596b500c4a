/*
 * Fixes the names pages see for two systems, and this build as Linux.
 */
#include "platform/os_name.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

TEST(OsName, NamesThePagesSee) {
  EXPECT_EQ(os_name(Os::kLinux), "linux");
  EXPECT_EQ(os_name(Os::kMacos), "macos");
  EXPECT_EQ(os_name(kCurrentOs), "linux");
}

}  // namespace
}  // namespace kelvora::platform
