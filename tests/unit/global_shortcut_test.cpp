/*
 * Sends the global shortcut service JSON commands as a page would, over a fake desktop that
 * records key grabs and can refuse them, answer late or play presses. The service turns shortcut
 * strings into numeric ids, grabs them and ties them to the page's channel, and a press then
 * becomes a script run in the fake web view. The tests compare those scripts exactly, so both
 * their order and their index count. A channel numbers its messages from 0, and its end message
 * takes the next number once no shortcut holds it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/task_pool.h"
#include "bridge/posted_message.h"
#include "services/global_shortcut_service.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::services {
namespace {

using platform::HotKeyState;
using testing::FakeHotKeys;
namespace mods = platform::hot_key_mods;

// An id holds the modifiers from bit 16 up and the key below them: 520 * 65536 + 29 = 34078749,
// and 520 is Shift's 0x200 plus Control's 8. Pages see this number in the `id` field.
constexpr std::uint32_t kCtrlShiftK = 34078749;  // CommandOrControl+Shift+K on Linux
// 8 * 65536 + 19: Control above key 19.
constexpr std::uint32_t kCtrlA = 524307;
// Without modifiers the id is the bare key number. The next function keys follow on: 167 is F8,
// 168 is F9, 169 is F10.
constexpr std::uint32_t kF7 = 166;

// Inline messages reach the page as JSON text the page parses.
std::string message(std::uint32_t channel, std::string_view value, std::size_t index) {
  // `value` goes into a single-quoted script string as it stands, so it must hold no single quote
  // or backslash. `index` counts within one channel, not across the test.
  return bridge::callback_call(channel, "{ message: JSON.parse('" + std::string(value) +
                                            "'), index: " + std::to_string(index) + " }");
}

// The end uses up an index like a message does: after one press at 0 it comes as 1, and on a
// channel that delivered nothing it is 0.
std::string end_of(std::uint32_t channel, std::size_t index) {
  return bridge::callback_call(channel, "{ end: true, index: " + std::to_string(index) + " }");
}

// Members are destroyed in reverse order of declaration, so the service goes first, while the
// context, application, task pool and views it was set up with still exist. Keep `service` last.
struct GlobalShortcutTest : ::testing::Test {
  GlobalShortcutTest() {
    views.add("main", "main", "https://kelvora.app/chat");
    // EXPECT, not ASSERT: a failing ASSERT returns from the function, which gtest does not support
    // in a constructor.
    EXPECT_TRUE(service.initialise(context, base::json::Value()).has_value());
    context.attach(app);
    EXPECT_TRUE(service.on_ready(app).has_value());
  }

  // In the answer, `taken` tells whether the service knew the command, `ok` whether it succeeded,
  // and `text` is the result's JSON or the bare error message.
  testing::ServiceAnswer call(const std::string& command, const std::string& payload) {
    return testing::call_service(service, command, payload, "main", &context.channels());
  }
  // `shortcuts` is JSON text and is not quoted here: `["F7"]` on channel 7 gives
  // `{"shortcuts":["F7"],"handler":"__CHANNEL__:7"}`. This lets a test send a malformed list too.
  testing::ServiceAnswer register_on(std::uint32_t channel, const std::string& shortcuts) {
    return call("register", R"({"shortcuts":)" + shortcuts + R"(,"handler":"__CHANNEL__:)" +
                                std::to_string(channel) + "\"}");
  }
  // A failed command would also compare unequal to "true" and read as "not registered", so `ok` is
  // checked first. The shortcut is not escaped and must hold no quote or backslash.
  bool is_registered(const std::string& shortcut) {
    auto answer = call("is_registered", R"({"shortcut":")" + shortcut + "\"}");
    EXPECT_EQ(answer.ok, true) << answer.text;
    return answer.text == "true";
  }
  // Scripts of all channels in the order they were evaluated, so its size counts the messages of
  // the whole test so far.
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const auto& e : views.evaluated()) out.push_back(e.script);
    return out;
  }
  FakeHotKeys& keys() { return app.keys; }

  testing::FakeWebViews views;
  base::TaskPool tasks{1};
  testing::FakeApplication app;
  bridge::ServiceContext context{views, tasks};
  GlobalShortcutService service;
};

TEST_F(GlobalShortcutTest, PressesAndReleasesReachTheChannelInOrder) {
  auto answer = register_on(7, R"(["CommandOrControl+Shift+K","F7","MediaPlayPause"])");
  ASSERT_EQ(answer.ok, true) << answer.text;
  EXPECT_EQ(answer.text, "null");
  // at() throws for an absent id, so a wrong encoding fails here instead of being compared with an
  // empty grab.
  EXPECT_EQ(keys().grabs.at(kCtrlShiftK),
            (FakeHotKeys::Grab{"KeyK", mods::kShift | mods::kControl}));
  EXPECT_EQ(keys().grabs.at(kF7), (FakeHotKeys::Grab{"F7", 0}));
  EXPECT_EQ(keys().grabs.at(131), (FakeHotKeys::Grab{"MediaPlayPause", 0}));
  EXPECT_TRUE(scripts().empty());  // the channel stays open while shortcuts hold it

  keys().press(kCtrlShiftK, HotKeyState::kPressed);
  keys().press(kCtrlShiftK, HotKeyState::kReleased);
  keys().press(kF7, HotKeyState::kPressed);
  // Goes to the service directly, past the fake desktop. An id without a holder must give no
  // script and use up no index, so the three messages below stay 0, 1 and 2.
  service.dispatch(kCtrlA, HotKeyState::kPressed);  // nobody holds it
  EXPECT_EQ(
      scripts(),
      (std::vector<std::string>{
          message(7, R"({"shortcut":"shift+control+KeyK","id":34078749,"state":"Pressed"})", 0),
          message(7, R"({"shortcut":"shift+control+KeyK","id":34078749,"state":"Released"})", 1),
          message(7, R"({"shortcut":"F7","id":166,"state":"Pressed"})", 2)}));
}

TEST_F(GlobalShortcutTest, EquivalentFormsAreOneShortcut) {
  ASSERT_EQ(register_on(1, R"(["ctrl + a","Super+Alt+Shift+Z"])").ok, true);
  for (const char* form : {"Control+A", "CTRL+KeyA", "CmdOrCtrl+a", "CommandOrControl+keya"}) {
    EXPECT_TRUE(is_registered(form)) << form;
  }
  // The order of the modifiers does not matter: they end up as bits of one number.
  EXPECT_TRUE(is_registered("Shift+Alt+Cmd+Z"));
  EXPECT_FALSE(is_registered("Shift+Alt+Z"));
  // 0x2201 is Shift's 0x200 plus 0x2001 for Alt and Super together, placed above key 44.
  EXPECT_EQ(keys().grabs.at(0x2201 << 16 | 44).mods, mods::kShift | mods::kAlt | mods::kSuper);
  // Modifiers are part of the identity: plain A would be 19, while 524307 is held.
  EXPECT_FALSE(is_registered("A"));
  auto bad = call("is_registered", R"({"shortcut":"Ctrl+Foo"})");
  EXPECT_EQ(bad.ok, false);
  EXPECT_EQ(bad.text, std::string("Couldn't recognize \"Foo\" as a valid key for hotkey, if you "
                                  "feel like it should be, please report this to ") +
                          std::string(bridge::kIssueTracker));
}

TEST_F(GlobalShortcutTest, ABadStringRegistersNothingAndEndsTheChannel) {
  struct Case {
    const char* shortcuts;
    const char* error;
  };
  // In the first three rows a good string comes before the bad one. Grabbing while parsing would
  // leave that first shortcut held, which the checks after the loop rule out.
  const Case cases[] = {
      {R"(["Ctrl+A","Ctrl+Foo"])",
       "Couldn't recognize \"Foo\" as a valid key for hotkey, if you feel like it should be, "
       "please report this to https://kelvora.app/desktop/issues"},
      {R"(["F7","Ctrl++A"])", "Found empty token while parsing hotkey: Ctrl++A"},
      {R"(["F7","A+Shift"])",
       "Invalid hotkey format: \"A+Shift\", an hotkey should have the modifiers first and only "
       "one main key, for example: \"Shift + Alt + K\""},
      {R"([""])",
       "Couldn't recognize \"\" as a valid key for hotkey, if you feel like it should be, please "
       "report this to https://kelvora.app/desktop/issues"},
  };
  // A channel of its own for each row, so the end message at index 0 can only come from that row's
  // call.
  std::uint32_t channel = 10;
  for (const Case& c : cases) {
    auto answer = register_on(channel, c.shortcuts);
    EXPECT_EQ(answer.ok, false) << c.shortcuts;
    EXPECT_EQ(answer.text, c.error);
    EXPECT_EQ(scripts().back(), end_of(channel, 0)) << c.shortcuts;
    ++channel;
  }
  EXPECT_EQ(keys().grab_calls, 0);
  EXPECT_FALSE(is_registered("Ctrl+A"));
  EXPECT_FALSE(is_registered("F7"));

  // An empty list is fine and holds nothing.
  auto empty = register_on(20, "[]");
  EXPECT_EQ(empty.text, "null");
  EXPECT_EQ(scripts().back(), end_of(20, 0));
}

TEST_F(GlobalShortcutTest, ARefusedGrabStopsTheCallAndKeepsWhatCameBefore) {
  keys().refused.insert("KeyJ");
  // All three strings parse, so the grabs start: F7 succeeds, Ctrl+J is refused and F8 is not
  // tried. The call fails, yet F7 keeps channel 3 open, hence one message and no end below.
  auto answer = register_on(3, R"(["F7","Ctrl+J","F8"])");
  EXPECT_EQ(answer.ok, false);
  EXPECT_EQ(answer.text, "Unable to register hotkey: XGrabKey failed for KeyJ");
  EXPECT_TRUE(is_registered("F7"));
  EXPECT_FALSE(is_registered("Ctrl+J"));
  EXPECT_FALSE(is_registered("F8"));
  EXPECT_EQ(keys().grabs.size(), 1u);
  EXPECT_TRUE(keys().press(kF7));
  EXPECT_EQ(scripts(), std::vector<std::string>{
                           message(3, R"({"shortcut":"F7","id":166,"state":"Pressed"})", 0)});
}

TEST_F(GlobalShortcutTest, AShortcutHeldAlreadyIsRefusedWithoutTouchingTheSystem) {
  ASSERT_EQ(register_on(1, R"(["Ctrl+A"])").ok, true);
  const int grabs_before = keys().grab_calls;
  const char* duplicate =
      "HotKey already registered: HotKey { mods: Modifiers(CONTROL), key: KeyA, id: 524307 }";
  // Shift+B is grabbed first. Then "control+keya" turns out to be 524307, held by channel 1, and
  // the call stops before F9.
  auto again = register_on(2, R"(["Shift+B","control+keya","F9"])");
  EXPECT_EQ(again.text, duplicate);
  // The list itself parses; the second F10 fails because the first one has just been registered by
  // the same call.
  auto twice = register_on(3, R"(["F10","F10"])");
  EXPECT_EQ(twice.text,
            "HotKey already registered: HotKey { mods: Modifiers(0x0), key: F10, id: 169 }");
  EXPECT_EQ(keys().grab_calls, grabs_before + 2);  // Shift+B and the first F10
  EXPECT_TRUE(is_registered("Shift+B"));
  EXPECT_FALSE(is_registered("F9"));
  // The first registration still delivers to its own channel.
  keys().press(kCtrlA);
  EXPECT_EQ(scripts().back(),
            message(1, R"({"shortcut":"control+KeyA","id":524307,"state":"Pressed"})", 0));
}

TEST_F(GlobalShortcutTest, UnregisterReleasesAndEndsTheChannelWithItsLastShortcut) {
  ASSERT_EQ(register_on(5, R"(["Ctrl+A","F7"])").ok, true);
  ASSERT_EQ(register_on(6, R"(["F8"])").ok, true);
  // Takes index 0 on channel 5, which is why that channel's end message comes as index 1 further
  // down.
  keys().press(kCtrlA);

  // Unknown and never-registered keys are skipped; a bad string changes nothing.
  EXPECT_EQ(call("unregister", R"({"shortcuts":["F12","Ctrl+A","Ctrl+A"]})").text, "null");
  EXPECT_FALSE(is_registered("Ctrl+A"));
  EXPECT_FALSE(keys().grabs.contains(kCtrlA));
  EXPECT_FALSE(keys().press(kCtrlA));
  // The whole list is parsed before anything is released, so F7 survives although it stands before
  // the bad string.
  auto bad = call("unregister", R"({"shortcuts":["F7","Nope"]})");
  EXPECT_EQ(bad.ok, false);
  EXPECT_TRUE(is_registered("F7"));
  EXPECT_EQ(scripts().size(), 1u);  // channel 5 is still held by F7

  EXPECT_EQ(call("unregister", R"({"shortcuts":["F7"]})").text, "null");
  EXPECT_EQ(scripts().back(), end_of(5, 1));
  // Besides showing that F8 is held, this press takes index 0 on channel 6, so its end below is 1.
  EXPECT_TRUE(keys().press(167));  // F8 on channel 6 is untouched

  // unregister_all (refused to pages by the access table) empties everything.
  EXPECT_EQ(call("unregister_all", "{}").text, "null");
  EXPECT_TRUE(keys().grabs.empty());
  EXPECT_EQ(scripts().back(), end_of(6, 1));
  EXPECT_FALSE(is_registered("F8"));
}

TEST_F(GlobalShortcutTest, ArgumentsAndCommandNames) {
  struct Case {
    const char* command;
    const char* payload;
    const char* error;
  };
  const Case cases[] = {
      {"register", R"({"handler":"__CHANNEL__:1"})",
       "invalid args `shortcuts` for command `register`: command register missing required key "
       "shortcuts"},
      {"register", R"({"shortcuts":"Ctrl+A","handler":"__CHANNEL__:1"})",
       "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+A\", "
       "expected a sequence"},
      {"register", R"({"shortcuts":["Ctrl+A"],"handler":"Ctrl+A"})",
       "invalid args `handler` for command `register`: invalid channel value `Ctrl+A`, expected "
       "a string in the `__CHANNEL__:ID` format"},
      {"register", R"({"shortcuts":["Ctrl+A"]})",
       "invalid args `handler` for command `register`: command register missing required key "
       "handler"},
      {"unregister", R"({"shortcuts":[1]})",
       "invalid args `shortcuts` for command `unregister`: invalid type: integer `1`, expected a "
       "string"},
      {"is_registered", R"({"shortcuts":["Ctrl+A"]})",
       "invalid args `shortcut` for command `is_registered`: command is_registered missing "
       "required key shortcut"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.payload);
    EXPECT_EQ(answer.ok, false) << c.payload;
    EXPECT_EQ(answer.text, c.error);
  }
  EXPECT_EQ(keys().grab_calls, 0);
  // Names are matched whole: "register_all" merely begins with a known command, and
  // "unregister_al" is one letter short of one.
  for (const char* unknown : {"register_all", "unregister_al", ""}) {
    EXPECT_FALSE(call(unknown, "{}").taken) << unknown;
  }
}

// A desktop portal answers a bind later (after a dialog, perhaps): the page's
// answer waits for it, and commands sent meanwhile take effect after it, in order.
TEST_F(GlobalShortcutTest, CommandsWaitForADesktopThatAnswersLater) {
  keys().deferred = true;
  // Returns while the answer may still be open. The test and the responder share ownership of it,
  // so a late response still has somewhere to go.
  auto start = [this](const std::string& command, const std::string& payload) {
    auto answer = std::make_shared<testing::ServiceAnswer>();
    bridge::Invocation call = testing::invocation(
        command, payload, bridge::WebViewRef{"main", "main"},
        bridge::CommandResponder([answer](bridge::CommandResponse response) {
          // An error arrives as a JSON string and is parsed to bare text; a result is kept as
          // JSON, hence "null" below.
          const bool failed = response.kind == bridge::CommandResponse::Kind::kError;
          answer->ok = !failed;
          answer->text =
              failed ? base::json::parse(response.json).value().as_string() : response.json;
        }),
        &context.channels());
    // True means only that the service took the command, not that it has been answered.
    EXPECT_TRUE(service.handle(call));
    return answer;
  };
  auto first = start("register", R"({"shortcuts":["Ctrl+A","F7"],"handler":"__CHANNEL__:1"})");
  auto again = start("register", R"({"shortcuts":["Ctrl+A"],"handler":"__CHANNEL__:2"})");
  auto dropped = start("unregister", R"({"shortcuts":["F7"]})");
  EXPECT_FALSE(first->ok.has_value());
  EXPECT_FALSE(again->ok.has_value());
  EXPECT_FALSE(dropped->ok.has_value());
  // This query does not queue behind the pending bind: it is answered at once, and the shortcut
  // does not count until the desktop has agreed.
  EXPECT_FALSE(is_registered("Ctrl+A"));
  EXPECT_EQ(keys().batches, 1);

  keys().answer_deferred();
  EXPECT_EQ(first->text, "null");
  EXPECT_EQ(
      again->text,
      "HotKey already registered: HotKey { mods: Modifiers(CONTROL), key: KeyA, id: 524307 }");
  EXPECT_EQ(dropped->text, "null");
  EXPECT_EQ(keys().batches, 1);  // the duplicate never reached the desktop
  EXPECT_TRUE(is_registered("Ctrl+A"));
  // Shows the order: F7 was bound by the first command and then dropped by the third. Run ahead of
  // the bind, the unregister would have found nothing and left F7 held.
  EXPECT_FALSE(is_registered("F7"));
  // The desktop is given the normal form, not "Ctrl+A" as the page wrote it.
  EXPECT_EQ(keys().texts[kCtrlA], "control+KeyA");
  // The second call's channel ended with it; the first one's still delivers.
  EXPECT_EQ(scripts(), std::vector<std::string>{end_of(2, 0)});
  keys().press(kCtrlA);
  EXPECT_EQ(scripts().back(),
            message(1, R"({"shortcut":"control+KeyA","id":524307,"state":"Pressed"})", 0));

  // A refusal that comes later keeps what came before it, as one at once does.
  keys().refused.insert("KeyJ");
  auto refused = start("register", R"({"shortcuts":["F8","Ctrl+J"],"handler":"__CHANNEL__:3"})");
  EXPECT_FALSE(refused->ok.has_value());
  keys().answer_deferred();
  EXPECT_EQ(refused->text, "Unable to register hotkey: XGrabKey failed for KeyJ");
  EXPECT_TRUE(is_registered("F8"));
  EXPECT_FALSE(is_registered("Ctrl+J"));
}

TEST_F(GlobalShortcutTest, WithoutAWayToClaimKeysRegisterSaysSo) {
  app.has_hot_keys = false;
  auto answer = register_on(1, R"(["Ctrl+A"])");
  EXPECT_EQ(answer.text,
            "Unable to register hotkey: this desktop offers no global shortcuts (an X11 session "
            "or a desktop portal with global shortcuts is needed)");
  EXPECT_FALSE(is_registered("Ctrl+A"));
  // An empty list has nothing to grab, so it succeeds even here; the unregister below only meets a
  // shortcut that is not held.
  EXPECT_EQ(register_on(2, "[]").text, "null");
  EXPECT_EQ(call("unregister", R"({"shortcuts":["Ctrl+A"]})").text, "null");
}

TEST_F(GlobalShortcutTest, ManyStringsAndManyCyclesLeaveNothingBehind) {
  std::string many = "[";
  // Cycles through F1 to F24, so the list is full of repeats. The error is still about the last
  // string, because parsing the whole list comes before any check for duplicates.
  for (int i = 0; i < 10000; ++i) many += "\"Ctrl+Shift+Alt+F" + std::to_string(i % 24 + 1) + "\",";
  many += "\"Ctrl+" + std::string(5000, 'X') + "\"]";
  auto refused = register_on(1, many);
  EXPECT_EQ(refused.ok, false);
  EXPECT_TRUE(refused.text.starts_with("Couldn't recognize \"XXXX")) << refused.text.substr(0, 60);
  EXPECT_EQ(keys().grab_calls, 0);

  for (std::uint32_t i = 0; i < 10000; ++i) {
    ASSERT_EQ(register_on(100 + i, R"(["Ctrl+A","F7"])").ok, true) << i;
    ASSERT_EQ(call("unregister", R"({"shortcuts":["F7","ctrl+a"]})").ok, true) << i;
  }
  EXPECT_TRUE(keys().grabs.empty());
  EXPECT_FALSE(is_registered("Ctrl+A"));
  const auto all = scripts();
  // One end from the refused call and one from each of the 10000 cycles, at index 0 since nothing
  // was pressed.
  ASSERT_EQ(all.size(), 10001u);  // one end message per call
  EXPECT_EQ(all.back(), end_of(100 + 9999, 0));
}

TEST_F(GlobalShortcutTest, AWorkerHandsTheCommandToTheLoopWhichKeepsDispatching) {
  ASSERT_EQ(register_on(1, R"(["F7"])").ok, true);
  std::atomic<bool> finished = false;
  // A plain object written by the worker, so it is read only after join().
  testing::ServiceAnswer worker_answer;
  std::thread worker([&] {
    worker_answer = register_on(2, R"(["Ctrl+A","F8"])");
    finished = true;
  });
  // This thread is the loop: it keeps delivering presses while the worker waits.
  int presses = 0;
  while (!finished) {
    keys().press(kF7);
    ++presses;
    // Runs what the worker handed over. Without it the worker would keep waiting and `finished`
    // would never be set.
    app.main_thread().run_pending();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(worker_answer.ok, true) << worker_answer.text;
  EXPECT_TRUE(keys().grabs.contains(kCtrlA));
  // Channel 2 stays open and silent, so each script is one F7 press on channel 1: none lost, none
  // doubled.
  EXPECT_EQ(static_cast<int>(scripts().size()), presses);

  // A loop that has ended drops the hand-off: the worker gets an answer, not a hang.
  app.main_thread().close();
  testing::ServiceAnswer dropped;
  std::thread late([&] { dropped = register_on(3, R"(["F9"])"); });
  // Nothing runs the loop any more, so join() returns only because the service answers without it.
  late.join();
  EXPECT_EQ(dropped.ok, false);
  EXPECT_EQ(dropped.text, "receiving on a closed channel");
  EXPECT_FALSE(keys().grabs.contains(168));
  // Reading the registry needs no hand-off.
  std::thread reader([&] { EXPECT_TRUE(is_registered("F8")); });
  reader.join();
}

}  // namespace
}  // namespace kelvora::services
