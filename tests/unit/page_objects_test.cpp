/*
 * Runs the commands with which a page makes and uses images, menus and tray icons, from JSON
 * payload to JSON answer. An object gets a resource id, the page names it by that id in later
 * commands, and closing the id or ending the document makes it invalid. Menus and tray icons go on
 * to fake platform parts that record what is shown; choosing an item or sending an icon event
 * there comes back as a script that calls the page's channel. The fixture's helpers build payloads
 * and check that a command was taken, answered and accepted or refused as expected.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "bridge/image_service.h"
#include "bridge/menu_service.h"
#include "bridge/page_image.h"
#include "bridge/posted_message.h"
#include "bridge/resources_service.h"
#include "bridge/tray_service.h"
#include "bridge/window_events.h"
#include "platform/application_menu.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using base::json::Value;
using testing::FakeApplication;
using testing::FakeWebViews;

// A JSON value as channel delivery writes it into the page.
std::string message(std::uint32_t channel, std::string_view json, std::size_t index) {
  // The JSON text goes between single quotes as it is, so pass only text without single quotes or
  // backslashes.
  return callback_call(channel, "{ message: JSON.parse('" + std::string(json) +
                                    "'), index: " + std::to_string(index) + " }");
}

// The number of bytes is separate from the size, so a payload can contradict itself. The values
// count up from 0 and wrap after 255: for 2x3 pixels and 24 bytes the last one is 23.
std::string rgba_payload(std::uint32_t width, std::uint32_t height, std::size_t bytes) {
  std::string list;
  for (std::size_t i = 0; i < bytes; ++i) list += (i == 0 ? "" : ",") + std::to_string(i % 256);
  return R"({"rgba":[)" + list + R"(],"width":)" + std::to_string(width) + R"(,"height":)" +
         std::to_string(height) + "}";
}

// Sets up two windows with a web view each, so that access from another web view can be tried. The
// services are initialised first, then the context gets the application, and only then does the
// menu service hear that it is ready.
struct PageObjectsTest : ::testing::Test {
  PageObjectsTest() {
    for (const char* label : {"main", "side"}) {
      platform::WindowSpec spec;
      spec.label = label;
      EXPECT_TRUE(app.create_window(spec).has_value());
      views.add(label, label, "http://localhost:9003/chat");
    }
    for (Service* service : services()) {
      EXPECT_TRUE(service->initialise(context, Value()).has_value());
    }
    context.attach(app);
    EXPECT_TRUE(menu.on_ready(app).has_value());
  }
  std::vector<Service*> services() { return {&image, &menu, &tray, &resources}; }

  // One command from the page in web view `from`; the test's thread is the main thread.
  testing::ServiceAnswer call(Service& service, const std::string& command,
                              const std::string& payload = "{}", const std::string& from = "main") {
    auto answer =
        testing::call_service(service, command, payload, from, &context.channels(), read_bytes);
    EXPECT_TRUE(answer.taken) << command;
    EXPECT_TRUE(answer.ok.has_value()) << command << " unanswered";
    return answer;
  }
  // Returns the text even when the check fails, so the failure is reported with it and the test
  // goes on.
  std::string ok(Service& service, const std::string& command, const std::string& payload = "{}",
                 const std::string& from = "main") {
    auto answer = call(service, command, payload, from);
    EXPECT_EQ(answer.ok, true) << command << " " << payload << ": " << answer.text;
    return answer.text;
  }
  std::string error(Service& service, const std::string& command, const std::string& payload,
                    const std::string& from = "main") {
    auto answer = call(service, command, payload, from);
    EXPECT_EQ(answer.ok, false) << command << " " << payload << ": " << answer.text;
    return answer.text;
  }
  // [rid, id] of a new object.
  Value make(const std::string& kind, const std::string& options) {
    // The answer is parsed so that callers can take the id from it; text that is not JSON makes
    // `value()` fail at once.
    return base::json::parse(
               ok(menu, "new", R"({"kind":")" + kind + R"(","options":)" + options + "}"))
        .value();
  }
  // The id as text, ready to be spliced into the next payload.
  static std::string rid_of(const Value& pair) {
    return std::to_string(pair.as_array()[0].as_unsigned());
  }
  // Scripts from both web views in one list, without the label they were sent to.
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& e : views.evaluated()) out.push_back(e.script);
    return out;
  }

  // Byte arrays read as the scheme reads them, or as JSON values as the message
  // fallback reads them.
  bool read_bytes = true;
  FakeWebViews views;
  base::TaskPool tasks{1};
  FakeApplication app;
  ServiceContext context{views, tasks};
  // One object shared by the menu and tray services, so that both work on the same menus.
  std::shared_ptr<PageMenus> page_menus = std::make_shared<PageMenus>();
  ImageService image;
  MenuService menu{page_menus, AppInfo{"0.2.0", "Kelvora", "app.kelvora.desktop"},
                   platform::Os::kLinux};
  TrayService tray{page_menus};
  ResourcesService resources;
};

TEST_F(PageObjectsTest, ImagesKeepTheirPixelsAndSize) {
  std::string first;
  // Runs once with the pixels read as JSON values and once as bytes; both ways must give the same
  // results. `first` keeps the id made in the second round.
  for (bool bytes : {false, true}) {
    read_bytes = bytes;
    first = ok(image, "new", rgba_payload(2, 3, 24));
    // The pixels come back as the bytes themselves, not a JSON value per byte.
    auto rgba = call(image, "rgba", R"({"rid":)" + first + "}").raw;
    ASSERT_TRUE(rgba.has_value());
    ASSERT_EQ(rgba->size(), 24U);
    EXPECT_EQ((*rgba)[23], 23U);
    // A later member of the same name is the one that counts, whichever way it was read.
    const std::string later =
        ok(image, "new", R"({"rgba":[9,9,9,9],"width":1,"height":1,"rgba":[1,2,3,4]})");
    // Only four of the eight values count. Had the two lists been joined, there would be two
    // pixels for a 1x1 image.
    EXPECT_EQ(call(image, "rgba", R"({"rid":)" + later + "}").raw, (Bytes{1, 2, 3, 4}));
    // A later member read as values (4.0 is no byte value): the earlier one is not used.
    EXPECT_EQ(error(image, "new", R"({"rgba":[9,9,9,9],"width":1,"height":1,"rgba":[1,2,3,4.0]})"),
              "the `rgba` argument holds 4, which is not a byte value from 0 to 255");
  }
  // The same pixels once more, but a new object with an id of its own.
  const std::string second = ok(image, "new", rgba_payload(2, 3, 24));
  EXPECT_NE(first, second);
  EXPECT_EQ(ok(image, "size", R"({"rid":)" + first + "}"), R"({"width":2,"height":3})");

  // Another web view's objects are not this one's.
  EXPECT_EQ(error(image, "size", R"({"rid":)" + first + "}", "side"),
            "The resource id " + first + " is invalid.");
  // Closing works once. After that the id is unknown to each command that takes it, a second close
  // included.
  EXPECT_EQ(ok(resources, "close", R"({"rid":)" + first + "}"), "null");
  EXPECT_EQ(error(resources, "close", R"({"rid":)" + first + "}"),
            "The resource id " + first + " is invalid.");
  EXPECT_EQ(error(image, "rgba", R"({"rid":)" + first + "}"),
            "The resource id " + first + " is invalid.");
  // Both decoding commands give the same refusal, whatever bytes or path they are handed.
  for (const char* decoding : {"from_bytes", "from_path"}) {
    EXPECT_EQ(error(image, decoding, R"({"bytes":[1,2,3],"path":"/tmp/a.png"})"), kNoImageDecoding);
  }
}

// The bounds on the size are reported before a mismatch with the pixels: 8193x1 comes with only
// one pixel, yet the side is what the message names. This also lets the test ask for huge sizes
// with four bytes.
TEST_F(PageObjectsTest, ImagePixelsMustFitTheirSizeAndTheBounds) {
  struct Case {
    std::string payload;
    std::string error;
  };
  // 16 bytes are 4 pixels where 2x3 needs 6. Two sides of 8192 are each allowed, but their
  // product, 67108864, is over the limit on pixels.
  const Case cases[] = {
      {rgba_payload(2, 2, 15),
       "The length of the `rgba` argument (15) isn't divisible by 4, making it impossible to "
       "interpret as 32bpp RGBA pixels."},
      {rgba_payload(2, 3, 16),
       "The specified dimensions (2x3) don't match the number of pixels supplied by the `rgba` "
       "argument (4). For those dimensions, the expected pixel count is 6."},
      {rgba_payload(8193, 1, 4), "the image is 8193x1 pixels; a side may be at most 8192 pixels"},
      {rgba_payload(8192, 8192, 4), "the image has 67108864 pixels, the limit is 16777216"},
      {R"({"rgba":[0,0,0,256],"width":1,"height":1})",
       "the `rgba` argument holds 256, which is not a byte value from 0 to 255"},
      {R"({"rgba":[0,0,0,-1],"width":1,"height":1})",
       "the `rgba` argument holds -1, which is not a byte value from 0 to 255"},
  };
  // The same refusals whether the transport read the pixels as bytes or as values.
  for (bool bytes : {false, true}) {
    read_bytes = bytes;
    for (const Case& c : cases) EXPECT_EQ(error(image, "new", c.payload), c.error) << bytes;
    // A negative number and a missing member are refused while the arguments are read, so these
    // messages carry the `invalid args` frame that the ones above lack.
    EXPECT_EQ(error(image, "new", R"({"rgba":[0,0,0,0],"width":-1,"height":1})"),
              "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(error(image, "new", R"({"rgba":[0,0,0,0],"height":1})"),
              "invalid args `width` for command `new`: command new missing required key width");
  }
}

TEST_F(PageObjectsTest, MenusListGetAndChangeTheirItems) {
  const Value pair = make("Menu", R"({"id":"bai-hoc","items":[
      {"id":"mo","text":"Mở bài"},
      {"id":"luu","text":"Lưu","accelerator":"CmdOrCtrl+S","enabled":false}]})");
  EXPECT_EQ(pair.as_array()[1].as_string(), "bai-hoc");
  const std::string rid = rid_of(pair);
  auto items =
      base::json::parse(ok(menu, "items", R"({"rid":)" + rid + R"(,"kind":"Menu"})")).value();
  ASSERT_EQ(items.as_array().size(), 2U);
  // Each entry is listed as `[rid, id, kind]`. An item described without a kind, as here, becomes
  // a `MenuItem`.
  for (const Value& triple : items.as_array()) {
    ASSERT_EQ(triple.as_array().size(), 3U);
    EXPECT_EQ(triple.as_array()[2].as_string(), "MenuItem");
  }
  EXPECT_EQ(items.as_array()[1].as_array()[1].as_string(), "luu");
  const std::string save = rid_of(items.as_array()[1]);
  // Left without its closing brace, so that further members can be added to it.
  const std::string save_ref = R"({"rid":)" + save + R"(,"kind":"MenuItem")";
  EXPECT_EQ(ok(menu, "text", save_ref + "}"), R"("Lưu")");
  EXPECT_EQ(ok(menu, "is_enabled", save_ref + "}"), "false");
  EXPECT_EQ(ok(menu, "set_text", save_ref + R"(,"text":"Lưu bài"})"), "null");
  EXPECT_EQ(ok(menu, "text", save_ref + "}"), R"("Lưu bài")");
  // Equal to the entry from `items`, id included: an object the page already knows is not given a
  // second resource id.
  EXPECT_EQ(ok(menu, "get", R"({"rid":)" + rid + R"(,"kind":"Menu","id":"luu"})"),
            base::json::write(items.as_array()[1]));
  // An id that no item has is answered with null, not with an error.
  EXPECT_EQ(ok(menu, "get", R"({"rid":)" + rid + R"(,"kind":"Menu","id":"khong"})"), "null");

  // The kind must be the object's own.
  EXPECT_EQ(error(menu, "text", R"({"rid":)" + save + R"(,"kind":"Check"})"),
            "The resource id " + save + " is invalid.");
  EXPECT_EQ(error(menu, "text", R"({"rid":)" + save + R"(,"kind":"Thing"})"),
            "invalid args `kind` for command `text`: unknown variant `Thing`, expected one of "
            "`Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");

  // Append a check item and a reference to an existing item; then remove them again.
  EXPECT_EQ(ok(menu, "append",
               R"({"rid":)" + rid + R"(,"kind":"Menu","items":[
      {"id":"tu-dong","text":"Tự động","checked":true},[)" +
                   save + R"(,"MenuItem"]]})"),
            "null");
  items = base::json::parse(ok(menu, "items", R"({"rid":)" + rid + R"(,"kind":"Menu"})")).value();
  ASSERT_EQ(items.as_array().size(), 4U);
  // The description names no kind; having `checked` in it makes this a check item.
  EXPECT_EQ(items.as_array()[2].as_array()[2].as_string(), "Check");
  // `luu` now sits in the menu twice, and both places answer with one resource id.
  EXPECT_EQ(items.as_array()[3].as_array()[0], items.as_array()[1].as_array()[0]);
  // Takes out the `luu` at index 1, so `tu-dong` moves up from index 2 and is what the next
  // command finds at position 1.
  EXPECT_EQ(ok(menu, "remove",
               R"({"rid":)" + rid + R"(,"kind":"Menu","item":[)" + save + R"(,"MenuItem"]})"),
            "null");
  const std::string removed =
      ok(menu, "remove_at", R"({"rid":)" + rid + R"(,"kind":"Menu","position":1})");
  EXPECT_NE(removed.find(R"("tu-dong","Check"])"), std::string::npos) << removed;
  // A position past the end gives null.
  EXPECT_EQ(ok(menu, "remove_at", R"({"rid":)" + rid + R"(,"kind":"Menu","position":9})"), "null");

  // A menu cannot be put into itself.
  EXPECT_EQ(error(menu, "append",
                  R"({"rid":)" + rid + R"(,"kind":"Menu","items":[[)" + rid + R"(,"Menu"]]})"),
            "menu error: the menu `bai-hoc` cannot hold itself");
}

// A description whose objects do not all fit in the table adds none of them, and a
// menu that refuses its new items keeps none of them either.
TEST_F(PageObjectsTest, ItemsThatCannotAllBeKeptLeaveNothingBehind) {
  const Value pair = make("Menu", R"({"id":"bai-hoc","items":[{"id":"mo","text":"Mở bài"}]})");
  const std::string rid = rid_of(pair);
  // Works on the table itself to leave one free slot. The same filler object can be added again
  // and again, each time taking another slot; without that the loop would not end.
  auto table = context.resources().web_view("main");
  auto filler = std::make_shared<ImageResource>(std::make_shared<platform::OwnedImage>());
  while (table->size() < kMaxResourcesPerTable - 1) ASSERT_TRUE(table->add(filler).has_value());
  const std::string limit = std::to_string(kMaxResourcesPerTable);
  // The refusal describes the table as full, though it has one free slot before and after the
  // command.
  const std::string full =
      "too many objects: this table holds " + limit + ", the limit is " + limit;
  const std::string two_items = R"([{"id":"a","text":"A"},{"id":"b","text":"B"}])";

  EXPECT_EQ(error(menu, "new", R"({"kind":"Menu","options":{"items":)" + two_items + "}}"), full);
  // The size is back to one below the limit, so an item that did fit has been taken out again.
  EXPECT_EQ(table->size(), kMaxResourcesPerTable - 1);
  EXPECT_EQ(
      error(menu, "append", R"({"rid":)" + rid + R"(,"kind":"Menu","items":)" + two_items + "}"),
      full);
  EXPECT_EQ(table->size(), kMaxResourcesPerTable - 1);
  // Here the new item `C` fits into the last slot, and the refusal comes from the menu, which
  // finds itself among its new entries. The item must leave the table all the same.
  EXPECT_EQ(error(menu, "append",
                  R"({"rid":)" + rid + R"(,"kind":"Menu","items":[{"text":"C"},[)" + rid +
                      R"(,"Menu"]]})"),
            "menu error: the menu `bai-hoc` cannot hold itself");
  EXPECT_EQ(table->size(), kMaxResourcesPerTable - 1);
  const auto items =
      base::json::parse(ok(menu, "items", R"({"rid":)" + rid + R"(,"kind":"Menu"})")).value();
  // None of the refused appends reached the menu: the item it was made with is still the only one.
  EXPECT_EQ(items.as_array().size(), 1U);
}

// Whatever a page may build it may also show: the bound on nesting is counted the
// same way when a description is read, when menus are put into menus and when a menu
// is shown.
TEST_F(PageObjectsTest, MenusAsDeepAsTheyMayBeCanBeShown) {
  // `levels` submenus, one inside the other, with an item in the innermost.
  auto chain = [](int levels) {
    std::string text = R"({"text":"leaf"})";
    // Wraps the text from the inside out: 0 gives the bare leaf, 1 gives a submenu holding it, and
    // so on.
    for (int i = 0; i < levels; ++i) text = R"({"text":"s","items":[)" + text + "]}";
    return text;
  };
  // Read from one description: an item at the 17th level is refused.
  EXPECT_EQ(error(menu, "new", R"({"kind":"Menu","options":{"items":[)" + chain(15) + "]}}"),
            "the menu would be nested 17 levels deep, the limit is 16");
  // A submenu sixteen levels deep with its item, made alone, does not fit into a menu.
  const std::string deep = rid_of(make("Submenu", R"({"text":"top","items":[)" + chain(14) + "]}"));
  // One submenu fewer: 15 levels here, and 16 once inside the holder.
  const std::string shallow =
      rid_of(make("Submenu", R"({"text":"top","items":[)" + chain(13) + "]}"));
  const std::string holder = rid_of(make("Menu", "{}"));
  EXPECT_EQ(
      error(menu, "append",
            R"({"rid":)" + holder + R"(,"kind":"Menu","items":[[)" + deep + R"(,"Submenu"]]})"),
      "menu error: the menu would be nested 17 levels deep, the limit is 16");
  EXPECT_EQ(
      ok(menu, "append",
         R"({"rid":)" + holder + R"(,"kind":"Menu","items":[[)" + shallow + R"(,"Submenu"]]})"),
      "null");
  // The holder now has exactly 16 levels, the deepest that may exist, and showing it must not be
  // refused by a stricter count.
  EXPECT_EQ(ok(menu, "popup", R"({"rid":)" + holder + R"(,"kind":"Menu"})"), "null");
  ASSERT_EQ(app.native_menus.popups.size(), 1U);
}

// The form of the icon decides: a string is taken for a path and a list of numbers for an encoded
// file, and both are refused. An object with `rgba` and a size is accepted, and so is the id of an
// existing image.
TEST_F(PageObjectsTest, IconsArePixelsOnly) {
  EXPECT_EQ(error(menu, "new", R"({"kind":"Icon","options":{"text":"a","icon":"/tmp/x.png"}})"),
            "expected RGBA image data, found a file path");
  EXPECT_EQ(error(menu, "new", R"({"kind":"Icon","options":{"text":"a","icon":[137,80,78,71]}})"),
            "expected RGBA image data, found raw bytes");
  const Value icon = make("Icon", R"({"text":"a","icon":{"rgba":[1,2,3,4],"width":1,"height":1}})");
  const std::string image_rid = ok(image, "new", rgba_payload(1, 1, 4));
  EXPECT_EQ(ok(menu, "set_icon",
               R"({"rid":)" + rid_of(icon) + R"(,"kind":"Icon","icon":)" + image_rid + "}"),
            "null");
  EXPECT_EQ(error(tray, "new", R"({"options":{"icon":"icons/32x32.png"}})"),
            "expected RGBA image data, found a file path");
  // The refusal comes before anything reaches the platform, so no icon without a picture is left
  // behind.
  EXPECT_TRUE(app.tray.icons.empty());
}

TEST_F(PageObjectsTest, ChosenItemsReachTheirChannelsAndCheckItemsFlipFirst) {
  // Two items name a channel as their handler, and the third has none.
  const Value bar = make("Menu", R"({"items":[
      {"id":"mo","text":"Mở","handler":"__CHANNEL__:5"},
      {"id":"tu-dong","text":"Tự động","checked":false,"handler":"__CHANNEL__:6"},
      {"id":"im-lang","text":"Im lặng"}]})");
  // No window is named, so the menu goes to the one whose page asked, `main`.
  EXPECT_EQ(ok(menu, "set_as_window_menu", R"({"rid":)" + rid_of(bar) + "}"), "null");
  ASSERT_TRUE(app.native_menus.window_menus.contains("main"));
  EXPECT_EQ(app.native_menus.window_menus["main"].children.size(), 3U);

  app.native_menus.choose("mo");
  // This item has no handler, so choosing it adds no script to the list below.
  app.native_menus.choose("im-lang");
  app.native_menus.choose("mo");
  app.native_menus.choose("tu-dong");
  // The index counts separately for each channel: channel 5 gets 0 and 1, and channel 6 starts at
  // 0 again.
  EXPECT_EQ(scripts(), (std::vector<std::string>{message(5, R"("mo")", 0), message(5, R"("mo")", 1),
                                                 message(6, R"("tu-dong")", 0)}));
  auto items =
      base::json::parse(ok(menu, "items", R"({"rid":)" + rid_of(bar) + R"(,"kind":"Menu"})"))
          .value();
  const std::string check = rid_of(items.as_array()[1]);
  // Made unchecked and chosen once, so it is now checked; the page did not have to set that
  // itself.
  EXPECT_EQ(ok(menu, "is_checked", R"({"rid":)" + check + "}"), "true");

  // A change to a shown item shows at once.
  EXPECT_EQ(ok(menu, "set_checked", R"({"rid":)" + check + R"(,"checked":false})"), "null");
  // Read from the fake platform's copy of the menu and not from the model, so the change has
  // really been passed on.
  EXPECT_FALSE(app.native_menus.window_menus["main"].children[1].checked);
  EXPECT_EQ(error(menu, "set_accelerator",
                  R"({"rid":)" + check + R"(,"kind":"Check","accelerator":"Ctrl+Nope"})"),
            "invalid args `accelerator` for command `set_accelerator`: Couldn't recognize "
            "\"Nope\" as a valid key for hotkey, if you feel like it should be, please report "
            "this to https://kelvora.app/desktop/issues");
  EXPECT_EQ(ok(menu, "set_accelerator",
               R"({"rid":)" + check + R"(,"kind":"Check","accelerator":"CmdOrCtrl+Shift+T"})"),
            "null");
  // On the Linux setting of this fixture `CmdOrCtrl` stands for Control. The refused accelerator
  // before it did not stop this one from being set.
  EXPECT_EQ(app.native_menus.window_menus["main"].children[1].accelerator,
            (platform::MenuAccelerator{
                "KeyT", platform::hot_key_mods::kControl | platform::hot_key_mods::kShift}));

  // Closing the ids does not take the items out of the menu on screen; a new
  // document does not either, but the page's ids are gone, and its channels with
  // them: the new document hears nothing meant for the old one.
  WindowEvents events(context);
  // Stands for the page in `main` being left or reloaded, which drops its resource ids and
  // channels together.
  events.on_document_ended("main");
  EXPECT_EQ(error(menu, "is_checked", R"({"rid":)" + check + "}"),
            "The resource id " + check + " is invalid.");
  const std::size_t before = scripts().size();
  // The menu is still on screen and can still be used, but the choice finds no channel, so the
  // count of scripts stays the same.
  app.native_menus.choose("mo");
  EXPECT_EQ(scripts().size(), before);
}

TEST_F(PageObjectsTest, PopupAndTheApplicationMenu) {
  const Value context_menu = make("Menu", R"({"items":[{"id":"chep","text":"Chép"}]})");
  const std::string rid = rid_of(context_menu);
  // A scale of 2 on one window only, so that logical and physical positions give different
  // results.
  app.find_window("side")->scale = 2;
  EXPECT_EQ(ok(menu, "popup", R"({"rid":)" + rid + R"(,"kind":"Menu"})"), "null");
  EXPECT_EQ(ok(menu, "popup",
               R"({"rid":)" + rid +
                   R"(,"kind":"Menu","window":"side","at":{"Logical":{"x":10,"y":20.5}}})"),
            "null");
  EXPECT_EQ(
      ok(menu, "popup", R"({"rid":)" + rid + R"(,"kind":"Menu","at":{"Physical":{"x":3,"y":4}}})"),
      "null");
  ASSERT_EQ(app.native_menus.popups.size(), 3U);
  EXPECT_EQ(app.native_menus.popups[0].window, "main");
  EXPECT_FALSE(app.native_menus.popups[0].at.has_value());
  EXPECT_EQ(app.native_menus.popups[1].window, "side");
  // Logical positions are multiplied by the scale of the window named: 10 becomes 20, and 20.5
  // becomes 41. The physical one below is passed on as it is.
  EXPECT_EQ(app.native_menus.popups[1].at, (platform::Position{20, 41}));
  EXPECT_EQ(app.native_menus.popups[2].at, (platform::Position{3, 4}));
  EXPECT_EQ(error(menu, "popup", R"({"rid":)" + rid + R"(,"kind":"Menu","window":"ghost"})"),
            "window not found");
  // Bare coordinates are refused, because they do not say whether they are logical or physical.
  EXPECT_NE(error(menu, "popup", R"({"rid":)" + rid + R"(,"kind":"Menu","at":{"x":1,"y":2}})")
                .find("invalid args `at`"),
            std::string::npos);
  // Makes the fake platform refuse, to show that its words reach the page behind the prefix `menu
  // error`. It must be reset before the next commands.
  app.native_menus.refusal = "no pointer grab";
  EXPECT_EQ(error(menu, "popup", R"({"rid":)" + rid + R"(,"kind":"Menu"})"),
            "menu error: no pointer grab");
  app.native_menus.refusal.reset();

  // The first replacement hands back the standard menu, later ones the page's.
  const Value standard =
      base::json::parse(ok(menu, "set_as_app_menu", R"({"rid":)" + rid + "}")).value();
  ASSERT_TRUE(app.native_menus.application_menu.has_value());
  EXPECT_EQ(app.native_menus.application_menu->children[0].id, "chep");
  auto submenus =
      base::json::parse(ok(menu, "items", R"({"rid":)" + rid_of(standard) + R"(,"kind":"Menu"})"))
          .value();
  ASSERT_EQ(submenus.as_array().size(), 6U);
  // Index 4 is Window, recognised by its fixed id; the standard menu has become an ordinary menu
  // that the page can list.
  EXPECT_EQ(submenus.as_array()[4].as_array()[1].as_string(), platform::kWindowMenuId);
  // The replaced menu comes back under the resource id the page already has for it. Its id was
  // generated, since the options gave none, and is therefore taken from the earlier answer.
  EXPECT_EQ(ok(menu, "set_as_app_menu", R"({"rid":)" + rid_of(standard) + "}"),
            "[" + rid + R"(,")" + context_menu.as_array()[1].as_string() + "\"]");
  EXPECT_EQ(app.native_menus.application_menu->children.size(), 6U);

  // create_default builds the same content anew.
  const Value fresh = base::json::parse(ok(menu, "create_default")).value();
  EXPECT_NE(rid_of(fresh), rid_of(standard));
  // Index 5 is Help. Only the answer is checked here.
  EXPECT_EQ(
      ok(menu, "set_as_help_menu_for_nsapp", R"({"rid":)" + rid_of(submenus.as_array()[5]) + "}"),
      "null");
}

TEST_F(PageObjectsTest, TrayIconsSendPointerEventsAndOutliveTheirIds) {
  const Value made =
      base::json::parse(
          ok(tray, "new", R"({"options":{"tooltip":"Kelvora"},"handler":"__CHANNEL__:9"})"))
          .value();
  const std::string id = made.as_array()[1].as_string();
  // No id was given, so one is made up that starts with the number of this process and a dash.
  EXPECT_EQ(id.find(std::to_string(getpid()) + "-"), 0U);
  ASSERT_TRUE(app.tray.icons.contains(id));
  EXPECT_EQ(app.tray.icons[id].spec.tooltip, "Kelvora");

  // `state` and the button are left at their defaults, which the expected messages show to be
  // `Down` and `Left`. The other two events are copies that change a single field.
  platform::StatusIconEvent press;
  press.kind = platform::StatusIconEvent::Kind::kClick;
  press.icon_id = id;
  press.pointer = {10.5, 4};
  press.icon_rect = {{1900, 0}, {24, 24}};
  platform::StatusIconEvent release = press;
  release.state = platform::PointerButtonState::kUp;
  platform::StatusIconEvent leave = press;
  leave.kind = platform::StatusIconEvent::Kind::kLeave;
  app.tray.send(id, press);
  app.tray.send(id, release);
  app.tray.send(id, leave);
  const std::string rect =
      R"("rect":{"position":{"Physical":{"x":1900,"y":0}},"size":{"Physical":{"width":24,"height":24}}})";
  // The three events reach channel 9 in the order sent, numbered from 0. A leave event has the
  // position and the rectangle but no button members.
  EXPECT_EQ(scripts(),
            (std::vector<std::string>{
                message(9,
                        R"({"type":"Click","id":")" + id + R"(","position":{"x":10.5,"y":4},)" +
                            rect + R"(,"button":"Left","buttonState":"Down"})",
                        0),
                message(9,
                        R"({"type":"Click","id":")" + id + R"(","position":{"x":10.5,"y":4},)" +
                            rect + R"(,"button":"Left","buttonState":"Up"})",
                        1),
                message(9,
                        R"({"type":"Leave","id":")" + id + R"(","position":{"x":10.5,"y":4},)" +
                            rect + "}",
                        2)}));

  const std::string rid = rid_of(made);
  EXPECT_EQ(ok(tray, "set_title", R"({"rid":)" + rid + R"(,"title":"Bài 3"})"), "null");
  EXPECT_EQ(app.tray.icons[id].spec.title, "Bài 3");
  // Changing one property leaves the others alone: the tooltip is still the one from the creation.
  EXPECT_EQ(app.tray.icons[id].spec.tooltip, "Kelvora");
  EXPECT_EQ(ok(tray, "set_visible", R"({"rid":)" + rid + R"(,"visible":false})"), "null");
  EXPECT_FALSE(app.tray.icons[id].spec.visible);

  // Any web view may close it; the icon stays and is found again by its id.
  EXPECT_EQ(ok(resources, "close", R"({"rid":)" + rid + "}", "side"), "null");
  ASSERT_TRUE(app.tray.icons.contains(id));
  // The answer is a bare resource id and not a pair, so it can be used in a payload as it is.
  const std::string again = ok(tray, "get_by_id", R"({"id":")" + id + "\"}");
  EXPECT_NE(again, "null");
  EXPECT_EQ(ok(tray, "get_by_id", R"({"id":"ghost"})"), "null");
  EXPECT_EQ(ok(tray, "remove_by_id", R"({"id":")" + id + "\"}"), "null");
  EXPECT_FALSE(app.tray.icons.contains(id));
  // Removing the icon makes this id invalid too, though the page never closed it.
  EXPECT_EQ(error(tray, "set_title", R"({"rid":)" + again + R"(,"title":"x"})"),
            "The resource id " + again + " is invalid.");
}

TEST_F(PageObjectsTest, TheShellsIconsAreSeenButNotChanged) {
  platform::StatusIconSpec shell_icon;
  shell_icon.id = "main";
  // Added to the platform directly and not through a page command, which is what makes it the
  // application's own.
  ASSERT_TRUE(app.tray.add(shell_icon, {}).has_value());
  const std::string rid = ok(tray, "get_by_id", R"({"id":"main"})");
  // Asking twice gives the same resource id, so repeated lookups do not fill the table.
  EXPECT_EQ(ok(tray, "get_by_id", R"({"id":"main"})"), rid);
  EXPECT_EQ(error(tray, "set_tooltip", R"({"rid":)" + rid + R"(,"tooltip":"x"})"),
            "tray icon error: the icon `main` is the application's own");
  // An exact match is reported as taken; the near matches below get a different message.
  EXPECT_EQ(error(tray, "new", R"({"options":{"id":"main"}})"),
            "tray icon error: the id `main` is taken");

  // Ids that differ from the shell's only in case or blanks around them would pass
  // for its icons; page icons of their own may still be named alike.
  platform::StatusIconSpec menu_icon;
  menu_icon.id = "4242-2";
  ASSERT_TRUE(app.tray.add(menu_icon, {}).has_value());
  // The doubled backslashes are JSON escapes that the service decodes: a tab, a zero-width space,
  // a no-break space and a line feed. Together with plain blanks and capitals they cover what is
  // ignored when ids are compared.
  for (const char* impostor :
       {"main ", "MAIN", " Main\\t", "\\u200bmain", "MAIN\\u00a0", "4242-2\\n", " 4242-2"}) {
    const std::string payload = R"({"options":{"id":")" + std::string(impostor) + R"("}})";
    // The message shows the id after decoding, so the expected text is decoded in the same way.
    const std::string shown =
        base::json::parse(R"(")" + std::string(impostor) + R"(")").value().as_string();
    EXPECT_EQ(error(tray, "new", payload),
              "tray icon error: the id `" + shown + "` is the application's own")
        << impostor;
  }
  // None of the refused ids left an icon behind: the two added directly to the platform are still
  // the only ones.
  EXPECT_EQ(app.tray.icons.size(), 2U);
  // Ids that differ in a visible letter or sign are accepted: only case and surrounding blanks are
  // ignored, so the dash in `ma-in` keeps it apart from `main`.
  ok(tray, "new", R"({"options":{"id":"mains"}})");
  ok(tray, "new", R"({"options":{"id":"lesson"}})");
  ok(tray, "new", R"({"options":{"id":"ma-in"}})");
  EXPECT_TRUE(app.tray.icons["lesson"].spec.page_made);
  EXPECT_FALSE(app.tray.icons["main"].spec.page_made);
}

// No ids are given, so each icon gets one of its own, and the limit is what stops the seventeenth.
TEST_F(PageObjectsTest, APageShowsAtMostSixteenIcons) {
  for (std::size_t i = 0; i < kMaxPageTrayIcons; ++i) ok(tray, "new");
  EXPECT_EQ(error(tray, "new", "{}"),
            "tray icon error: pages already show 16 icons, the limit is 16");
  EXPECT_EQ(app.tray.icons.size(), kMaxPageTrayIcons);
  // The fake now refuses new icons, while removing still works and brings the count down to 15.
  app.tray.refusal = "no watcher";
  const std::string id = app.tray.order.front();
  EXPECT_EQ(ok(tray, "remove_by_id", R"({"id":")" + id + "\"}"), "null");
  EXPECT_EQ(error(tray, "new", "{}"), "tray icon error: no watcher");
  app.tray.refusal.reset();
  // Succeeds only if the refused attempt did not use up the place that had become free.
  ok(tray, "new");
}

// The words a page gets for each wrong option, and what a null or repeated option means.
TEST_F(PageObjectsTest, MenuAndTrayOptionsAreReadMemberByMember) {
  // One character over the limit of 1024, used for each of the length checks below.
  const std::string long_text(1025, 'a');
  const std::string framed = "invalid args `options` for command `new`: ";
  struct Case {
    Service* service;
    std::string payload;
    std::string error;
  };
  // Errors in reading an option carry the `invalid args` frame, while the length limit, a
  // malformed menu reference and an unknown resource id are reported in their own words. In the
  // case with two `id` members the later one, 5, is the one refused, and it is reported ahead of
  // the wrong `enabled`.
  const Case cases[] = {
      {&menu, R"({"kind":"MenuItem","options":5})",
       framed + "expected an object describing a menu item"},
      {&menu, R"({"kind":"MenuItem","options":{"id":5}})",
       framed + "`id`: invalid type: integer `5`, expected a string"},
      {&menu, R"({"kind":"MenuItem","options":{"text":true}})",
       framed + "`text`: invalid type: boolean `true`, expected a string"},
      {&menu, R"({"kind":"MenuItem","options":{"enabled":"yes"}})",
       framed + "`enabled`: invalid type: string \"yes\", expected a boolean"},
      {&menu, R"({"kind":"Check","options":{"checked":1}})",
       framed + "`checked`: invalid type: integer `1`, expected a boolean"},
      {&menu, R"({"kind":"MenuItem","options":{"accelerator":1}})",
       framed + "`accelerator`: invalid type: integer `1`, expected a string"},
      {&menu, R"({"kind":"MenuItem","options":{"text":")" + long_text + R"("}})",
       "the text is too long: 1025 characters, the limit is 1024"},
      {&menu, R"({"kind":"MenuItem","options":{"id":"a","enabled":"no","id":5}})",
       framed + "`id`: invalid type: integer `5`, expected a string"},
      {&menu, R"({"kind":"Predefined","options":{}})", framed + "missing field `item`"},
      {&menu, R"({"kind":"Predefined","options":{"item":null}})",
       framed + "`item`: expected a predefined item name or {\"About\": {...}}"},
      {&menu, R"({"kind":"Predefined","options":{"item":"Fly"}})",
       framed + "unknown predefined item `Fly`"},
      {&menu, R"({"kind":"Predefined","options":{"item":{"About":{"name":5}}}})",
       framed + "`name`: invalid type: integer `5`, expected a string"},
      {&menu, R"({"kind":"Predefined","options":{"item":{"About":{"authors":"me"}}}})",
       framed + "`authors`: invalid type: string \"me\", expected a sequence"},
      {&menu,
       R"({"kind":"Predefined","options":{"item":{"About":{"credits":")" + long_text + R"("}}}})",
       "the credits is too long: 1025 characters, the limit is 1024"},
      {&menu, R"({"kind":"Menu","options":{"items":5}})", framed + "`items`: expected an array"},
      {&menu, R"({"kind":"Menu","options":{"items":[5]}})",
       framed + "expected an item description"},
      {&menu, R"({"kind":"Menu","options":{"items":[{"text":5}]}})",
       framed + "`text`: invalid type: integer `5`, expected a string"},
      {&menu, R"({"kind":"MenuItem","options":{"handler":"x"}})",
       framed + "invalid channel value `x`, expected a string in the `__CHANNEL__:ID` format"},
      {&tray, R"({"options":5})", framed + "expected an object"},
      {&tray, R"({"options":{"id":5}})", framed + "`id`: expected a string"},
      {&tray, R"({"options":{"tooltip":true}})", framed + "`tooltip`: expected a string"},
      {&tray, R"({"options":{"title":[]}})", framed + "`title`: expected a string"},
      {&tray, R"({"options":{"tempDirPath":1}})", framed + "`tempDirPath`: expected a string"},
      {&tray, R"({"options":{"iconAsTemplate":"x"}})",
       framed + "`iconAsTemplate`: expected a boolean"},
      {&tray, R"({"options":{"menuOnLeftClick":1}})",
       framed + "`menuOnLeftClick`: expected a boolean"},
      {&tray, R"({"options":{"showMenuOnLeftClick":1}})",
       framed + "`showMenuOnLeftClick`: expected a boolean"},
      {&tray, R"({"options":{"title":")" + long_text + R"("}})",
       "the title is too long: 1025 characters, the limit is 1024"},
      {&tray, R"({"options":{"menu":5}})", "expected a menu as [rid, kind]"},
      {&tray, R"({"options":{"menu":[999,"Menu"]}})", "The resource id 999 is invalid."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(*c.service, "new", c.payload), c.error) << c.payload;
  }

  // An unfinished payload: the loop adds the value of `at` and the closing brace.
  const std::string popup = R"({"rid":)" + rid_of(make("Menu", "{}")) + R"(,"kind":"Menu","at":)";
  const std::string popup_at = "invalid args `at` for command `popup`: ";
  // Exactly one of the two tags must be present, so giving both is refused even though the
  // physical one is complete. Null and a number in quotes do not count as coordinates.
  for (const auto& [at, refusal] : {
           std::pair{"5", R"(expected {"Logical": {x, y}} or {"Physical": {x, y}})"},
           std::pair{R"({"Logical":{"x":1},"Physical":{"x":1,"y":2}})",
                     R"(expected {"Logical": {x, y}} or {"Physical": {x, y}})"},
           std::pair{R"({"Logical":{"x":1}})", "a position needs the numbers `x` and `y`"},
           std::pair{R"({"Physical":{"x":"1","y":2}})", "a position needs the numbers `x` and `y`"},
           std::pair{R"({"Logical":{"x":null,"y":2}})", "a position needs the numbers `x` and `y`"},
       }) {
    EXPECT_EQ(error(menu, "popup", popup + at + "}"), popup_at + refusal) << at;
  }

  // Null stands for an option left out; of two members of one name the later counts.
  const Value item = make("MenuItem", R"({"id":null,"text":null,"enabled":null,"icon":null,
      "accelerator":null,"handler":null})");
  const std::string item_ref = R"({"rid":)" + rid_of(item) + R"(,"kind":"MenuItem")";
  // With each option null the item has the defaults: enabled, and an empty text.
  EXPECT_EQ(ok(menu, "is_enabled", item_ref + "}"), "true");
  EXPECT_EQ(ok(menu, "text", item_ref + "}"), R"("")");
  // The first `text` has the wrong type, but only the later one is looked at, so the item is made.
  const Value twice = make("MenuItem", R"({"text":5,"text":"Bài 2"})");
  EXPECT_EQ(ok(menu, "text", R"({"rid":)" + rid_of(twice) + R"(,"kind":"MenuItem"})"),
            R"("Bài 2")");
  ok(tray, "new",
     R"({"options":{"id":"bai","tooltip":null,"title":"Bài","tempDirPath":"/tmp","menu":null,
         "iconAsTemplate":true,"showMenuOnLeftClick":false,"menuOnLeftClick":true}})");
  const platform::StatusIconSpec& spec = app.tray.icons["bai"].spec;
  EXPECT_EQ(spec.title, "Bài");
  EXPECT_EQ(spec.tooltip, "");
  EXPECT_TRUE(spec.template_image);
  // `showMenuOnLeftClick` wins over `menuOnLeftClick`. It stands first in the payload, so this is
  // not the rule that a later member counts, which is for two members of the same name.
  EXPECT_FALSE(spec.menu_on_left_click);
  ok(tray, "new", R"({"options":{"id":"mac"}})");
  // With neither of the two options given, a left click opens the menu.
  EXPECT_TRUE(app.tray.icons["mac"].spec.menu_on_left_click);
}

}  // namespace
}  // namespace kelvora::bridge
