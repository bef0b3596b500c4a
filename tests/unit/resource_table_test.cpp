/*
 * Checks how resource tables hand out ids, limit their size and release what they hold. Ids come
 * from a source the test controls, which makes collisions and error texts predictable. Each Thing
 * counts itself in an int owned by the test, so that counter shows when the last reference to an
 * object is gone. The later tests cover the set of tables per web view, per window and for the
 * application, and which of them a close may reach.
 */
#include "bridge/resource_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kelvora::bridge {
namespace {

struct Thing final : Resource {
  explicit Thing(int* alive) : alive_(alive) { ++*alive_; }
  ~Thing() override { --*alive_; }
  int* alive_;
};

// Ids in the order a test wants them; the secure source once they run out.
struct ScriptedIds {
  // Shared with the lambda that source() returns, so a test can refill the queue after the table
  // has taken the source.
  std::shared_ptr<std::deque<std::uint32_t>> next = std::make_shared<std::deque<std::uint32_t>>();
  ResourceIdSource source() const {
    return [next = next]() -> base::Result<std::uint32_t> {
      // An empty queue yields an error, and add hands that error to its caller instead of drawing
      // again.
      if (next->empty()) return base::fail("no more ids");
      const std::uint32_t id = next->front();
      next->pop_front();
      return id;
    };
  }
};

TEST(ResourceTable, DrawsAgainWhenAnIdIsTaken) {
  ScriptedIds ids;
  *ids.next = {7, 7, 7, 9};
  ResourceTable table(ids.source());
  int alive = 0;
  EXPECT_EQ(table.add(std::make_shared<Thing>(&alive)), 7U);
  // The first add used one 7. This one draws 7, 7 and then 9, and keeps the first id that is free.
  EXPECT_EQ(table.add(std::make_shared<Thing>(&alive)), 9U);  // 7 twice more, then 9
  EXPECT_EQ(table.size(), 2U);

  // A source that only repeats itself is broken: the table says so instead of spinning.
  *ids.next = std::deque<std::uint32_t>(100, 9);
  // 9 is already taken, so all 64 draws collide. The queue holds 100 entries to make sure the draw
  // limit ends the loop and not an empty source.
  auto stuck = table.add(std::make_shared<Thing>(&alive));
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().message, "no free resource id after 64 draws");
  // The rejected object was destroyed, so a failed add keeps no reference to it.
  EXPECT_EQ(alive, 2);
  *ids.next = {};
  EXPECT_EQ(table.add(std::make_shared<Thing>(&alive)).error().message, "no more ids");
}

TEST(ResourceTable, HoldsAtMostTenThousandObjects) {
  std::uint32_t counter = 0;
  // Ids count up from 0 and never collide, so the size limit is the one thing that can make add
  // fail here.
  ResourceTable table([&counter]() -> base::Result<std::uint32_t> { return counter++; });
  int alive = 0;
  for (std::size_t i = 0; i < kMaxResourcesPerTable; ++i) {
    ASSERT_TRUE(table.add(std::make_shared<Thing>(&alive)).has_value());
  }
  auto full = table.add(std::make_shared<Thing>(&alive));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message, "too many objects: this table holds 10000, the limit is 10000");
  EXPECT_EQ(alive, 10000);
  // take removes the entry and returns its reference. The result is dropped at once, which
  // destroys the object and frees a place for the next add.
  ASSERT_NE(table.take(5), nullptr);
  EXPECT_EQ(alive, 9999);  // the caller's reference was the last
  EXPECT_TRUE(table.add(std::make_shared<Thing>(&alive)).has_value());
}

TEST(ResourceTables, CloseSearchesWebViewThenWindowThenApplication) {
  std::uint32_t counter = 100;
  ResourceTables tables([&counter]() -> base::Result<std::uint32_t> { return counter++; });
  int alive = 0;
  const WebViewRef main{"main", "main"};
  const WebViewRef side{"side", "side"};
  // The counter starts at 100, so image is 100, window 101 and tray 102; the error texts below
  // rely on this order of adds.
  const std::uint32_t image = tables.webview("main")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t window = tables.window("main")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t tray = tables.application().add(std::make_shared<Thing>(&alive)).value();

  // Another web view does not see this one's objects, but everyone sees the application's.
  EXPECT_EQ(tables.close(side, image).error().message, "The resource id 100 is invalid.");
  EXPECT_EQ(tables.close(side, window).error().message, "The resource id 101 is invalid.");
  EXPECT_TRUE(tables.close(side, tray).has_value());
  EXPECT_TRUE(tables.close(main, image).has_value());
  EXPECT_TRUE(tables.close(main, window).has_value());
  EXPECT_EQ(alive, 0);
  // A closed id gives the same error as 4242, which was never handed out.
  for (std::uint32_t rid : {image, window, tray, 4242U}) {
    EXPECT_EQ(tables.close(main, rid).error().message,
              "The resource id " + std::to_string(rid) + " is invalid.");
  }
}

TEST(ResourceTables, ANewDocumentEmptiesItsWebViewsTableOnly) {
  std::uint32_t counter = 1;
  ResourceTables tables([&counter]() -> base::Result<std::uint32_t> { return counter++; });
  int alive = 0;
  const std::uint32_t old = tables.webview("main")->add(std::make_shared<Thing>(&alive)).value();
  tables.webview("side")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t tray = tables.application().add(std::make_shared<Thing>(&alive)).value();
  tables.forget_webview("main");
  EXPECT_EQ(alive, 2);
  // The label still leads to a table after being forgotten, but the old id is no longer in it.
  EXPECT_EQ(tables.webview("main")->find(old), nullptr);
  EXPECT_EQ(tables.webview("side")->size(), 1U);
  EXPECT_NE(tables.application().find(tray), nullptr);
}

}  // namespace
}  // namespace kelvora::bridge
