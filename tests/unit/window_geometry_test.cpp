#include "platform/window_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvora::platform {
namespace {

// Two monitors side by side, the right one taller and starting lower.
const std::vector<Monitor> kMonitors = {
    {"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1},
    {"right", {{1920, 200}, {2560, 1440}}, {{1920, 200}, {2560, 1440}}, 2},
};

TEST(WindowGeometry, MonitorAtPoint) {
  struct Case {
    double x, y;
    const char* expected;  // null: none
  };
  const Case cases[] = {
      {0, 0, "left"},         {1919.9, 1079.9, "left"}, {1920, 200, "right"},
      {1920, 199.5, nullptr},  // above the right monitor, right of the left one
      {-1, 5, nullptr},       {4480, 300, nullptr},     {4479, 1639, "right"},
  };
  for (const Case& c : cases) {
    auto found = monitor_at(kMonitors, c.x, c.y);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.x << "," << c.y;
    } else {
      ASSERT_TRUE(found.has_value()) << c.x << "," << c.y;
      EXPECT_EQ(found->name, c.expected);
    }
  }
}

TEST(WindowGeometry, MonitorOverlappingMost) {
  // Mostly on the right monitor although it starts on the left one.
  auto across = monitor_overlapping_most(kMonitors, {{1800, 300}, {800, 600}});
  ASSERT_TRUE(across.has_value());
  EXPECT_EQ(across->name, "right");
  // Touching an edge is not overlapping; far away is on none.
  EXPECT_FALSE(monitor_overlapping_most(kMonitors, {{-800, 0}, {800, 600}}).has_value());
  EXPECT_FALSE(monitor_overlapping_most(kMonitors, {{10000, 10000}, {5, 5}}).has_value());
  EXPECT_FALSE(monitor_overlapping_most({}, {{0, 0}, {5, 5}}).has_value());
  // Large coordinates do not overflow the area product.
  const std::vector<Monitor> huge = {
      {"big", {{-2000000000, 0}, {4000000000U, 4000000000U}}, {}, 1}};
  EXPECT_TRUE(monitor_overlapping_most(huge, {{0, 0}, {4000000000U, 4000000000U}}).has_value());
}

}  // namespace
}  // namespace kelvora::platform
