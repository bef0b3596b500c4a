#include "bridge/accelerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hot_keys.h"
#include "platform/key_tables.h"

namespace kelvora::bridge {
namespace {

// The parser is told what `CommandOrControl` stands for, so one build tests both readings: Control
// here, Super for macOS.
constexpr std::uint32_t kLinuxCommand = modifier::kControl;
constexpr std::uint32_t kMacCommand = modifier::kSuper;

std::string unrecognised(const std::string& token) {
  return "Couldn't recognize \"" + token +
         "\" as a valid key for hotkey, if you feel like it should be, please report this to " +
         std::string(kIssueTracker);
}
std::string bad_format(const std::string& text) {
  return "Invalid hotkey format: \"" + text +
         "\", an hotkey should have the modifiers first and only one main key, for example: "
         "\"Shift + Alt + K\"";
}

TEST(Accelerator, KeyNamesHaveTheirOrdinals) {
  // Ordinals run from 0 to 214. They form the low part of a shortcut's id, so a name inserted in
  // the middle changes the ids of those after it.
  EXPECT_EQ(kKeyNames.size(), 215u);
  struct Known {
    const char* name;
    int ordinal;
  };
  for (const Known& k : {Known{"Backquote", 0},
                         {"Digit0", 5},
                         {"KeyA", 19},
                         {"Enter", 57},
                         {"MediaPlayPause", 131},
                         {"F1", 160},
                         {"F35", 194},
                         {"MediaPause", 206},
                         {"MediaPlay", 207},
                         {"ZoomToggle", 214}}) {
    EXPECT_EQ(key_named(k.name), k.ordinal) << k.name;
  }
}

TEST(Accelerator, ParsesNamesAliasesAndModifiers) {
  struct Case {
    const char* text;
    std::uint32_t mods;
    const char* key;
  };
  // Three rules are mixed here: names match in any letter case, short forms such as "a", "num5"
  // and "esc" give the full key name, and modifiers combine as bits, so a repeated Shift counts
  // once. Spaces around a token are dropped when there is a `+`.
  const Case cases[] = {
      {"a", 0, "KeyA"},
      {"KeyA", 0, "KeyA"},
      {"keya", 0, "KeyA"},
      {"z", 0, "KeyZ"},
      {"0", 0, "Digit0"},
      {"dIgIt9", 0, "Digit9"},
      {"`", 0, "Backquote"},
      {"\\", 0, "Backslash"},
      {"[", 0, "BracketLeft"},
      {"]", 0, "BracketRight"},
      {",", 0, "Comma"},
      {"=", 0, "Equal"},
      {"-", 0, "Minus"},
      {".", 0, "Period"},
      {"'", 0, "Quote"},
      {";", 0, "Semicolon"},
      {"/", 0, "Slash"},
      {"BackSpace", 0, "Backspace"},
      {"capslock", 0, "CapsLock"},
      {"Enter", 0, "Enter"},
      {"space", 0, "Space"},
      {"Tab", 0, "Tab"},
      {"delete", 0, "Delete"},
      {"End", 0, "End"},
      {"home", 0, "Home"},
      {"Insert", 0, "Insert"},
      {"PageDown", 0, "PageDown"},
      {"pageup", 0, "PageUp"},
      {"Down", 0, "ArrowDown"},
      {"arrowleft", 0, "ArrowLeft"},
      {"Right", 0, "ArrowRight"},
      {"UP", 0, "ArrowUp"},
      {"NumLock", 0, "NumLock"},
      {"num5", 0, "Numpad5"},
      {"Numpad0", 0, "Numpad0"},
      {"numplus", 0, "NumpadAdd"},
      {"NumpadAdd", 0, "NumpadAdd"},
      {"numdecimal", 0, "NumpadDecimal"},
      {"NumDivide", 0, "NumpadDivide"},
      {"numenter", 0, "NumpadEnter"},
      {"NumpadEqual", 0, "NumpadEqual"},
      {"nummultiply", 0, "NumpadMultiply"},
      {"NumSubtract", 0, "NumpadSubtract"},
      {"esc", 0, "Escape"},
      {"PrintScreen", 0, "PrintScreen"},
      {"ScrollLock", 0, "ScrollLock"},
      {"pausebreak", 0, "Pause"},
      {"f1", 0, "F1"},
      {"F24", 0, "F24"},
      {"VolumeDown", 0, "AudioVolumeDown"},
      {"audiovolumemute", 0, "AudioVolumeMute"},
      {"VOLUMEUP", 0, "AudioVolumeUp"},
      {"MediaPlayPause", 0, "MediaPlayPause"},
      {"mediastop", 0, "MediaStop"},
      {"MediaTrackNext", 0, "MediaTrackNext"},
      {"MediaTrackPrev", 0, "MediaTrackPrevious"},
      {"mediatrackprevious", 0, "MediaTrackPrevious"},
      {"MediaPause", 0, "MediaPause"},
      {"mediaplay", 0, "MediaPlay"},
      {"Ctrl + A", modifier::kControl, "KeyA"},
      {"Shift+Shift+A", modifier::kShift, "KeyA"},
      {"option+control+cmd+shift+F5",
       modifier::kAlt | modifier::kControl | modifier::kSuper | modifier::kShift, "F5"},
      {"Super+Q", modifier::kSuper, "KeyQ"},
      {"Command+Q", modifier::kSuper, "KeyQ"},
      {"CommandOrControl+Shift+K", modifier::kControl | modifier::kShift, "KeyK"},
      {"cmdorctrl+K", modifier::kControl, "KeyK"},
      {"CommandOrCtrl+K", modifier::kControl, "KeyK"},
      {"CmdOrControl+K", modifier::kControl, "KeyK"},
      {"Alt+=", modifier::kAlt, "Equal"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text, kLinuxCommand);
    // Stops the test at the first text that fails to parse, as the checks below read through
    // `parsed`.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->mods, c.mods) << c.text;
    // `key` is an ordinal, so it indexes `kKeyNames` to get the name back.
    EXPECT_EQ(kKeyNames[parsed->key], c.key) << c.text;
  }
}

TEST(Accelerator, IdentifiersAndTexts) {
  auto linux_k = parse_accelerator("CommandOrControl+Shift+K", kLinuxCommand).value();
  // The id is the modifier bits shifted left by 16 plus the key's ordinal. Shift 0x200 and Control
  // 0x8 make 520; K comes 10 after KeyA at 19, so 29; 520 * 65536 + 29 = 34078749.
  EXPECT_EQ(linux_k.id, 34078749u);
  EXPECT_EQ(linux_k.canonical_text(), "shift+control+KeyK");
  auto mac_k = parse_accelerator("CommandOrControl+Shift+K", kMacCommand).value();
  // Super is 0x2000, so the bits are 0x2200, or 8704, and 8704 * 65536 + 29 = 570425373.
  EXPECT_EQ(mac_k.id, 570425373u);
  EXPECT_EQ(mac_k.canonical_text(), "shift+super+KeyK");
  EXPECT_EQ(mac_k.debug_text(),
            "HotKey { mods: Modifiers(SHIFT | SUPER), key: KeyK, id: 570425373 }");
  auto ctrl_a = parse_accelerator("Ctrl+A", kLinuxCommand).value();
  EXPECT_EQ(ctrl_a.id, 524307u);
  EXPECT_EQ(ctrl_a.canonical_text(), "control+KeyA");
  // The canonical order is shift, control, alt, super, however the text was written.
  EXPECT_EQ(parse_accelerator("alt+super+shift+control+F1", kLinuxCommand)->canonical_text(),
            "shift+control+alt+super+F1");
  EXPECT_EQ(HotKey::make(0, 19).debug_text(), "HotKey { mods: Modifiers(0x0), key: KeyA, id: 19 }");
  // META is kept as SUPER, so both spell the same shortcut.
  EXPECT_EQ(HotKey::make(modifier::kMeta, 19), HotKey::make(modifier::kSuper, 19));
  // The lowest 14 bits are set; names come from bit 0 upwards, which puts SHIFT at bit 9 (0x200)
  // and SUPER at bit 13 (0x2000).
  EXPECT_EQ(modifiers_text(0x3fff),
            "ALT | ALT_GRAPH | CAPS_LOCK | CONTROL | FN | FN_LOCK | META | NUM_LOCK | "
            "SCROLL_LOCK | SHIFT | SYMBOL | SYMBOL_LOCK | HYPER | SUPER");
  // Command, Cmd and Super are the Super key everywhere; CommandOrControl only on macOS.
  EXPECT_EQ(parse_accelerator("Cmd+Q", kMacCommand)->id,
            parse_accelerator("CommandOrControl+Q", kMacCommand)->id);
  EXPECT_EQ(parse_accelerator("Cmd+Q", kLinuxCommand)->id,
            parse_accelerator("Super+Q", kLinuxCommand)->id);
}

TEST(Accelerator, RefusesWithItsTexts) {
  struct Case {
    const char* text;
    std::string error;
  };
  // The first three break the format: no main key, a modifier after it, two main keys. Empty
  // tokens come next and quote the whole text, while an unknown key quotes its token. A text
  // without `+` is taken as one token and not trimmed, so " A" fails with its space and an empty
  // text counts as an unknown key, whereas "Ctrl+ Foo " reports a trimmed "Foo".
  const Case cases[] = {
      {"Shift+Ctrl", bad_format("Shift+Ctrl")},
      {"A+Shift", bad_format("A+Shift")},
      {"A+B", bad_format("A+B")},
      {"Ctrl++A", "Found empty token while parsing hotkey: Ctrl++A"},
      {"Ctrl+ +A", "Found empty token while parsing hotkey: Ctrl+ +A"},
      {"+", "Found empty token while parsing hotkey: +"},
      {"A+", "Found empty token while parsing hotkey: A+"},
      {" A", unrecognised(" A")},
      {"", unrecognised("")},
      {"Ctrl+Foo", unrecognised("Foo")},
      {"Ctrl+ Foo ", unrecognised("Foo")},
      {"F25", unrecognised("F25")},
      {"F0", unrecognised("F0")},
      {"F01", unrecognised("F01")},
      {"ShiftLeft", unrecognised("ShiftLeft")},
      {"Meta+A", unrecognised("Meta")},
      {"Ctrl+ä", unrecognised("ä")},
      {"Ctrl+\xC3\xA1", unrecognised("\xC3\xA1")},
      {"Plus", unrecognised("Plus")},
      {"KEY1", unrecognised("KEY1")},
      {"Num10", unrecognised("Num10")},
  };
  for (const Case& c : cases) {
    auto parsed = parse_accelerator(c.text, kLinuxCommand);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message, c.error) << c.text;
  }
}

}  // namespace
}  // namespace kelvora::bridge

namespace kelvora::platform {
namespace {

// Every key an accelerator can name, by the key's own name (which always parses).
std::vector<std::string_view> accepted_keys() {
  std::vector<std::string_view> keys;
  for (std::string_view name : bridge::kKeyNames) {
    // These names hold no modifier, so the second argument has no bearing on the result.
    if (bridge::parse_accelerator(name, bridge::modifier::kControl)) keys.push_back(name);
  }
  return keys;
}

TEST(KeyTables, EveryAcceptedKeyHasItsSystemName) {
  const auto keys = accepted_keys();
  // Of the 215 names, 117 parse; a key newly accepted by the parser changes this count and needs
  // its entries in the system tables.
  EXPECT_EQ(keys.size(), 117u);
  const std::vector<std::string_view> no_carbon = {
      "ScrollLock", "Pause", "F21", "F22", "F23", "F24", "MediaStop", "MediaPause", "MediaPlay"};
  for (std::string_view key : keys) {
    EXPECT_TRUE(x11_keysym_name(key).has_value()) << key;
    const bool listed = std::find(no_carbon.begin(), no_carbon.end(), key) != no_carbon.end();
    const bool media = carbon_media_key_type(key).has_value();
    // An exact match both ways: a key has a code unless it is listed or has a media type.
    // MediaPlayPause has media type 16, so a code for it would fail here, as would a missing code
    // for KeyA.
    EXPECT_EQ(carbon_key_code(key).has_value(), !listed && !media) << key;
  }
}

TEST(KeyTables, SystemValues) {
  struct Carbon {
    const char* key;
    std::uint16_t code;
  };
  // KeyA has code 0, so zero is a real code and a missing one has to be told by the empty
  // optional.
  for (const Carbon& c : {Carbon{"KeyA", 0x00},
                          {"KeyS", 0x01},
                          {"Enter", 0x24},
                          {"Tab", 0x30},
                          {"Space", 0x31},
                          {"Escape", 0x35},
                          {"F1", 0x7A},
                          {"ArrowUp", 0x7E},
                          {"Insert", 0x72},
                          {"NumLock", 0x47},
                          {"PrintScreen", 0x46}}) {
    EXPECT_EQ(carbon_key_code(c.key), c.code) << c.key;
  }
  EXPECT_EQ(carbon_media_key_type("MediaPlayPause"), 16);
  EXPECT_EQ(carbon_media_key_type("MediaRewind"), 20);
  // Four characters packed into 32 bits, the first in the top byte: 0x68747273.
  EXPECT_EQ(carbon::kHotKeySignature, ('h' << 24) | ('t' << 16) | ('r' << 8) | 's');
  EXPECT_EQ(x11_keysym_name("MediaPlay"), "XF86AudioPlay");
  // Same X11 name as MediaPlay, though the two have different ordinals, 131 and 207, and hence
  // different ids.
  EXPECT_EQ(x11_keysym_name("MediaPlayPause"), "XF86AudioPlay");
  EXPECT_EQ(x11_keysym_name("NumpadEnter"), "KP_Enter");
  EXPECT_EQ(x11_keysym_name("ShiftLeft"), std::nullopt);
}

// What a desktop portal is asked for: modifiers by their xkb names in one order,
// whatever order the page wrote them in, then the layout's keysym name.
TEST(KeyTables, PortalTriggers) {
  namespace h = hot_key_mods;
  struct Case {
    const char* key;
    std::uint32_t mods;
    const char* trigger;
  };
  for (const Case& c :
       {Case{"KeyK", h::kControl | h::kShift, "CTRL+SHIFT+k"},
        {"KeyK", h::kShift | h::kControl, "CTRL+SHIFT+k"},
        {"F7", 0, "F7"},
        {"Digit1", h::kAlt, "ALT+1"},
        {"Space", h::kSuper | h::kAlt, "ALT+LOGO+space"},
        {"Quote", h::kControl, "CTRL+apostrophe"},
        {"ArrowLeft", h::kControl | h::kAlt | h::kShift | h::kSuper, "CTRL+ALT+SHIFT+LOGO+Left"},
        {"NumpadAdd", 0, "KP_Add"},
        {"MediaPlayPause", 0, "XF86AudioPlay"},
        {"AudioVolumeUp", h::kShift, "SHIFT+XF86AudioRaiseVolume"}}) {
    EXPECT_EQ(portal_trigger(c.key, c.mods), c.trigger) << c.key << " " << c.mods;
  }
  EXPECT_EQ(portal_trigger("ShiftLeft", h::kControl), std::nullopt);
}

// The shortcut form allows letters, digits and underscores in a name, and nothing
// else: every key a page may claim must give such a trigger.
TEST(KeyTables, EveryAcceptedKeyHasAWellFormedTrigger) {
  for (std::string_view key : accepted_keys()) {
    auto trigger = portal_trigger(key, hot_key_mods::kControl | hot_key_mods::kSuper);
    ASSERT_TRUE(trigger.has_value()) << key;
    ASSERT_TRUE(trigger->starts_with("CTRL+LOGO+")) << *trigger;
    const std::string_view name = std::string_view(*trigger).substr(10);
    EXPECT_FALSE(name.empty()) << key;
    EXPECT_TRUE(std::ranges::all_of(name, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    })) << *trigger;
  }
}

}  // namespace
}  // namespace kelvora::platform
