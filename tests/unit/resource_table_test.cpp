#include "bridge/resource_table.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "base/json.h"
#include "bridge/page_image.h"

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
  const std::uint32_t image = tables.web_view("main")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t window = tables.window("main")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t tray = tables.application().add(std::make_shared<Thing>(&alive)).value();

  // Another web view does not see this one's objects, but everyone sees the application's.
  EXPECT_EQ(tables.close(side, image).error().message, "The resource id 100 is invalid.");
  EXPECT_EQ(tables.close(side, window).error().message, "The resource id 101 is invalid.");
  EXPECT_TRUE(tables.close(side, tray).has_value());
  EXPECT_TRUE(tables.close(main, image).has_value());
  EXPECT_TRUE(tables.close(main, window).has_value());
  EXPECT_EQ(alive, 0);
  for (std::uint32_t rid : {image, window, tray, 4242U}) {
    EXPECT_EQ(tables.close(main, rid).error().message,
              "The resource id " + std::to_string(rid) + " is invalid.");
  }
}

TEST(ResourceTables, ANewDocumentEmptiesItsWebViewsTableOnly) {
  std::uint32_t counter = 1;
  ResourceTables tables([&counter]() -> base::Result<std::uint32_t> { return counter++; });
  int alive = 0;
  const std::uint32_t old = tables.web_view("main")->add(std::make_shared<Thing>(&alive)).value();
  tables.web_view("side")->add(std::make_shared<Thing>(&alive)).value();
  const std::uint32_t tray = tables.application().add(std::make_shared<Thing>(&alive)).value();
  tables.forget_web_view("main");
  EXPECT_EQ(alive, 2);
  EXPECT_EQ(tables.web_view("main")->find(old), nullptr);
  EXPECT_EQ(tables.web_view("side")->size(), 1U);
  EXPECT_NE(tables.application().find(tray), nullptr);
}

// Pixels count against their table's budget and the process's before they are
// allocated, and go back when the last holder of the image lets go, wherever that is.
TEST(ResourceTables, ImagePixelsHaveABudgetPerTableAndForTheProcess) {
  std::uint32_t counter = 1;
  auto process = PixelBudget::create("the shell's", 100);
  ResourceTables tables([&counter]() -> base::Result<std::uint32_t> { return counter++; }, process,
                        64);
  auto main = tables.web_view("main");
  const std::vector<std::uint8_t> pixels(16, 9);  // 2 x 2

  std::vector<platform::SharedImage> held;
  for (int i = 0; i < 4; ++i) held.push_back(image_from_rgba(pixels, 2, 2, *main).value());
  auto full = image_from_rgba(pixels, 2, 2, *main);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message,
            "the image needs 16 bytes, but this page's images already hold 64 of their 64 "
            "bytes: close images that are no longer needed");
  // The same refusal for pixels given as values and for an icon description, before
  // any value is read (4.5 is not a byte).
  auto values = base::json::parse("[1,2,3,4.5,0,0,0,0,0,0,0,0,0,0,0,0]").value();
  EXPECT_EQ(image_from_rgba(values, 2, 2, *main).error().message, full.error().message);
  auto icon = base::json::parse(R"({"rgba":[0,0,0,0],"width":1,"height":1})").value();
  EXPECT_EQ(read_image_description(icon, *main).error().message,
            "the image needs 4 bytes, but this page's images already hold 64 of their 64 "
            "bytes: close images that are no longer needed");
  EXPECT_EQ(process->used(), 64U);

  // Another table has its own room, until the process's budget is spent.
  auto side = tables.web_view("side");
  held.push_back(image_from_rgba(std::vector<std::uint8_t>(32, 1), 4, 2, *side).value());
  EXPECT_EQ(image_from_rgba(pixels, 2, 2, *side).error().message,
            "the image needs 16 bytes, but the shell's images already hold 96 of their 100 "
            "bytes: close images that are no longer needed");
  EXPECT_EQ(side->pixel_budget().used(), 32U);  // nothing kept of the refused one

  // An image kept past its table (as an icon would be) holds its bytes until it goes.
  tables.forget_web_view("main");
  EXPECT_EQ(process->used(), 96U);
  held.erase(held.begin(), held.begin() + 3);
  EXPECT_EQ(process->used(), 48U);
  held.clear();
  EXPECT_EQ(process->used(), 0U);
  EXPECT_TRUE(image_from_rgba(std::vector<std::uint8_t>(64, 1), 4, 4, *side).has_value());
}

}  // namespace
}  // namespace kelvora::bridge
