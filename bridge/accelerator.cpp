/*
 * Turns hotkey text such as "Shift + Alt + K" into a HotKey and writes a HotKey back out as text.
 * parse_accelerator splits the text at each plus sign, collects modifier bits from the leading
 * tokens and looks up the single main key, and HotKey::make then packs both into one id. A key is
 * held as its index in kKeyNames, so parsing, the range arithmetic and the text output all depend
 * on the order of that table. Failures come back as error values that quote the offending token or
 * the whole text. The functions keep no state between calls.
 */
#include "bridge/accelerator.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/hot_keys.h"

namespace kelvora::bridge {

// The position of a name is its KeyCode: Backquote is 0, Digit0 is 5 and KeyA is 19. Digit0 to
// Digit9, KeyA to KeyZ, Numpad0 to Numpad9 and F1 to F24 must each stay unbroken and in order,
// because key_for_token adds an offset to the first of each run. Inserting or moving a name shifts
// the codes after it, and with them the ids that HotKey::make builds. The spelling is also what
// canonical_text prints.
const std::array<std::string_view, kKeyCount> kKeyNames = {"Backquote",
                                                           "Backslash",
                                                           "BracketLeft",
                                                           "BracketRight",
                                                           "Comma",
                                                           "Digit0",
                                                           "Digit1",
                                                           "Digit2",
                                                           "Digit3",
                                                           "Digit4",
                                                           "Digit5",
                                                           "Digit6",
                                                           "Digit7",
                                                           "Digit8",
                                                           "Digit9",
                                                           "Equal",
                                                           "IntlBackslash",
                                                           "IntlRo",
                                                           "IntlYen",
                                                           "KeyA",
                                                           "KeyB",
                                                           "KeyC",
                                                           "KeyD",
                                                           "KeyE",
                                                           "KeyF",
                                                           "KeyG",
                                                           "KeyH",
                                                           "KeyI",
                                                           "KeyJ",
                                                           "KeyK",
                                                           "KeyL",
                                                           "KeyM",
                                                           "KeyN",
                                                           "KeyO",
                                                           "KeyP",
                                                           "KeyQ",
                                                           "KeyR",
                                                           "KeyS",
                                                           "KeyT",
                                                           "KeyU",
                                                           "KeyV",
                                                           "KeyW",
                                                           "KeyX",
                                                           "KeyY",
                                                           "KeyZ",
                                                           "Minus",
                                                           "Period",
                                                           "Quote",
                                                           "Semicolon",
                                                           "Slash",
                                                           "AltLeft",
                                                           "AltRight",
                                                           "Backspace",
                                                           "CapsLock",
                                                           "ContextMenu",
                                                           "ControlLeft",
                                                           "ControlRight",
                                                           "Enter",
                                                           "MetaLeft",
                                                           "MetaRight",
                                                           "ShiftLeft",
                                                           "ShiftRight",
                                                           "Space",
                                                           "Tab",
                                                           "Convert",
                                                           "KanaMode",
                                                           "Lang1",
                                                           "Lang2",
                                                           "Lang3",
                                                           "Lang4",
                                                           "Lang5",
                                                           "NonConvert",
                                                           "Delete",
                                                           "End",
                                                           "Help",
                                                           "Home",
                                                           "Insert",
                                                           "PageDown",
                                                           "PageUp",
                                                           "ArrowDown",
                                                           "ArrowLeft",
                                                           "ArrowRight",
                                                           "ArrowUp",
                                                           "NumLock",
                                                           "Numpad0",
                                                           "Numpad1",
                                                           "Numpad2",
                                                           "Numpad3",
                                                           "Numpad4",
                                                           "Numpad5",
                                                           "Numpad6",
                                                           "Numpad7",
                                                           "Numpad8",
                                                           "Numpad9",
                                                           "NumpadAdd",
                                                           "NumpadBackspace",
                                                           "NumpadClear",
                                                           "NumpadClearEntry",
                                                           "NumpadComma",
                                                           "NumpadDecimal",
                                                           "NumpadDivide",
                                                           "NumpadEnter",
                                                           "NumpadEqual",
                                                           "NumpadHash",
                                                           "NumpadMemoryAdd",
                                                           "NumpadMemoryClear",
                                                           "NumpadMemoryRecall",
                                                           "NumpadMemoryStore",
                                                           "NumpadMemorySubtract",
                                                           "NumpadMultiply",
                                                           "NumpadParenLeft",
                                                           "NumpadParenRight",
                                                           "NumpadStar",
                                                           "NumpadSubtract",
                                                           "Escape",
                                                           "Fn",
                                                           "FnLock",
                                                           "PrintScreen",
                                                           "ScrollLock",
                                                           "Pause",
                                                           "BrowserBack",
                                                           "BrowserFavorites",
                                                           "BrowserForward",
                                                           "BrowserHome",
                                                           "BrowserRefresh",
                                                           "BrowserSearch",
                                                           "BrowserStop",
                                                           "Eject",
                                                           "LaunchApp1",
                                                           "LaunchApp2",
                                                           "LaunchMail",
                                                           "MediaPlayPause",
                                                           "MediaSelect",
                                                           "MediaStop",
                                                           "MediaTrackNext",
                                                           "MediaTrackPrevious",
                                                           "Power",
                                                           "Sleep",
                                                           "AudioVolumeDown",
                                                           "AudioVolumeMute",
                                                           "AudioVolumeUp",
                                                           "WakeUp",
                                                           "Hyper",
                                                           "Super",
                                                           "Turbo",
                                                           "Abort",
                                                           "Resume",
                                                           "Suspend",
                                                           "Again",
                                                           "Copy",
                                                           "Cut",
                                                           "Find",
                                                           "Open",
                                                           "Paste",
                                                           "Props",
                                                           "Select",
                                                           "Undo",
                                                           "Hiragana",
                                                           "Katakana",
                                                           "Unidentified",
                                                           "F1",
                                                           "F2",
                                                           "F3",
                                                           "F4",
                                                           "F5",
                                                           "F6",
                                                           "F7",
                                                           "F8",
                                                           "F9",
                                                           "F10",
                                                           "F11",
                                                           "F12",
                                                           "F13",
                                                           "F14",
                                                           "F15",
                                                           "F16",
                                                           "F17",
                                                           "F18",
                                                           "F19",
                                                           "F20",
                                                           "F21",
                                                           "F22",
                                                           "F23",
                                                           "F24",
                                                           "F25",
                                                           "F26",
                                                           "F27",
                                                           "F28",
                                                           "F29",
                                                           "F30",
                                                           "F31",
                                                           "F32",
                                                           "F33",
                                                           "F34",
                                                           "F35",
                                                           "BrightnessDown",
                                                           "BrightnessUp",
                                                           "DisplayToggleIntExt",
                                                           "KeyboardLayoutSelect",
                                                           "LaunchAssistant",
                                                           "LaunchControlPanel",
                                                           "LaunchScreenSaver",
                                                           "MailForward",
                                                           "MailReply",
                                                           "MailSend",
                                                           "MediaFastForward",
                                                           "MediaPause",
                                                           "MediaPlay",
                                                           "MediaRecord",
                                                           "MediaRewind",
                                                           "MicrophoneMuteToggle",
                                                           "PrivacyScreenToggle",
                                                           "SelectTask",
                                                           "ShowAllWindows",
                                                           "ZoomToggle"};

namespace {

// modifiers_text walks this table from the top, so its order is the order of the printed names,
// whatever order the user typed them in. A bit with no row here is left out of that text.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 14> kModifierNames = {{
    {modifier::kAlt, "ALT"},
    {modifier::kAltGraph, "ALT_GRAPH"},
    {modifier::kCapsLock, "CAPS_LOCK"},
    {modifier::kControl, "CONTROL"},
    {modifier::kFn, "FN"},
    {modifier::kFnLock, "FN_LOCK"},
    {modifier::kMeta, "META"},
    {modifier::kNumLock, "NUM_LOCK"},
    {modifier::kScrollLock, "SCROLL_LOCK"},
    {modifier::kShift, "SHIFT"},
    {modifier::kSymbol, "SYMBOL"},
    {modifier::kSymbolLock, "SYMBOL_LOCK"},
    {modifier::kHyper, "HYPER"},
    {modifier::kSuper, "SUPER"},
}};

// Dereferences the lookup without a check, so the name must be spelled exactly as in kKeyNames. It
// is meant for names fixed in this code, not for user input, which goes through key_for_token.
KeyCode code(std::string_view name) { return *key_named(name); }

// Upper-case names and aliases besides the generated ranges, with their key.
struct Alias {
  // Must be in upper case, since key_for_token folds the token before it compares. A lower-case
  // entry would never match.
  std::string_view name;
  // Must match an entry of kKeyNames letter for letter, as it is handed to code(), which has no
  // path for an unknown name.
  std::string_view key;
};
// Several names may lead to one key, as ESC and ESCAPE do. Keys that are neither here nor in a
// generated range cannot be typed in an accelerator, even though kKeyNames lists them: ContextMenu
// is one. There is no entry for the plus character, because parse_accelerator uses it up as the
// separator; NUMPLUS or NUMPADADD names the numpad key instead.
constexpr Alias kAliases[] = {
    {"`", "Backquote"},
    {"BACKQUOTE", "Backquote"},
    {"\\", "Backslash"},
    {"BACKSLASH", "Backslash"},
    {"[", "BracketLeft"},
    {"BRACKETLEFT", "BracketLeft"},
    {"]", "BracketRight"},
    {"BRACKETRIGHT", "BracketRight"},
    {",", "Comma"},
    {"COMMA", "Comma"},
    {"=", "Equal"},
    {"EQUAL", "Equal"},
    {"-", "Minus"},
    {"MINUS", "Minus"},
    {".", "Period"},
    {"PERIOD", "Period"},
    {"'", "Quote"},
    {"QUOTE", "Quote"},
    {";", "Semicolon"},
    {"SEMICOLON", "Semicolon"},
    {"/", "Slash"},
    {"SLASH", "Slash"},
    {"BACKSPACE", "Backspace"},
    {"CAPSLOCK", "CapsLock"},
    {"ENTER", "Enter"},
    {"SPACE", "Space"},
    {"TAB", "Tab"},
    {"DELETE", "Delete"},
    {"END", "End"},
    {"HOME", "Home"},
    {"INSERT", "Insert"},
    {"PAGEDOWN", "PageDown"},
    {"PAGEUP", "PageUp"},
    {"ARROWDOWN", "ArrowDown"},
    {"DOWN", "ArrowDown"},
    {"ARROWLEFT", "ArrowLeft"},
    {"LEFT", "ArrowLeft"},
    {"ARROWRIGHT", "ArrowRight"},
    {"RIGHT", "ArrowRight"},
    {"ARROWUP", "ArrowUp"},
    {"UP", "ArrowUp"},
    {"NUMLOCK", "NumLock"},
    {"NUMPADADD", "NumpadAdd"},
    {"NUMADD", "NumpadAdd"},
    {"NUMPADPLUS", "NumpadAdd"},
    {"NUMPLUS", "NumpadAdd"},
    {"NUMPADDECIMAL", "NumpadDecimal"},
    {"NUMDECIMAL", "NumpadDecimal"},
    {"NUMPADDIVIDE", "NumpadDivide"},
    {"NUMDIVIDE", "NumpadDivide"},
    {"NUMPADENTER", "NumpadEnter"},
    {"NUMENTER", "NumpadEnter"},
    {"NUMPADEQUAL", "NumpadEqual"},
    {"NUMEQUAL", "NumpadEqual"},
    {"NUMPADMULTIPLY", "NumpadMultiply"},
    {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMPADSUBTRACT", "NumpadSubtract"},
    {"NUMSUBTRACT", "NumpadSubtract"},
    {"ESCAPE", "Escape"},
    {"ESC", "Escape"},
    {"PRINTSCREEN", "PrintScreen"},
    {"SCROLLLOCK", "ScrollLock"},
    {"PAUSE", "Pause"},
    {"PAUSEBREAK", "Pause"},
    {"AUDIOVOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEDOWN", "AudioVolumeDown"},
    {"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
    {"VOLUMEMUTE", "AudioVolumeMute"},
    {"AUDIOVOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEUP", "AudioVolumeUp"},
    {"MEDIAPLAYPAUSE", "MediaPlayPause"},
    {"MEDIASTOP", "MediaStop"},
    {"MEDIATRACKNEXT", "MediaTrackNext"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"},
    {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
    {"MEDIAPAUSE", "MediaPause"},
    {"MEDIAPLAY", "MediaPlay"},
};

// The key a token names, compared in ASCII upper case: a non-ASCII letter is never
// folded into a name.
std::optional<KeyCode> key_for_token(std::string_view token) {
  // Folded in a copy, so the caller's token keeps its own spelling for error messages. The view u
  // points into this copy and is used only inside this function.
  std::string upper(token);
  for (char& c : upper) c = base::ascii::to_upper(c);
  const std::string_view u = upper;
  // Matches the prefix followed by exactly one digit and gives that digit's value. With the prefix
  // NUMPAD, "NUMPAD7" gives 7, while "NUMPAD12" fails on its length and "NUMPADADD" fails too,
  // which leaves it for the alias table.
  auto digit_after = [&](std::string_view prefix) -> std::optional<int> {
    if (u.size() != prefix.size() + 1 || !u.starts_with(prefix)) return std::nullopt;
    if (!base::ascii::is_digit(u.back())) return std::nullopt;
    return u.back() - '0';
  };
  // A single letter is an offset from KeyA: "k" becomes "K", 'K' - 'A' is 10, and 19 + 10 gives
  // 29, the index of KeyK. A lone "F" is settled here too, so it never reaches the function key
  // test below.
  if (u.size() == 1 && base::ascii::is_upper(u[0])) return code("KeyA") + (u[0] - 'A');
  // The long form of the same letter, so "KeyK" and "K" give the same code. The exact length of 4
  // keeps longer words that start with KEY out.
  if (u.size() == 4 && u.starts_with("KEY") && base::ascii::is_upper(u[3])) {
    return code("KeyA") + (u[3] - 'A');
  }
  // The bare digit means the main row, the same key as "Digit5"; the numpad digits need one of the
  // prefixes below.
  if (u.size() == 1 && base::ascii::is_digit(u[0])) return code("Digit0") + (u[0] - '0');
  if (auto d = digit_after("DIGIT")) return code("Digit0") + *d;
  // "Numpad7" and "Num7" both end at Numpad0 + 7. The two prefixes cannot be confused, because
  // digit_after also checks the total length: "NUMPAD7" has 7 characters and the NUM form needs 4.
  if (auto d = digit_after("NUMPAD")) return code("Numpad0") + *d;
  if (auto d = digit_after("NUM")) return code("Numpad0") + *d;
  // Accepts F with one or two digits and no leading zero, so "F5" passes while "F05" and "F0" do
  // not. Checking for digits and length first also means that std::stoi below can neither throw
  // nor overflow.
  if (u.size() >= 2 && u.size() <= 3 && u[0] == 'F' &&
      std::all_of(u.begin() + 1, u.end(), [](char c) { return base::ascii::is_digit(c); }) &&
      u[1] != '0') {
    const int n = std::stoi(std::string(u.substr(1)));
    // "F12" becomes F1 + 11. From "F25" on the number is refused here, although the table has
    // names up to F35; the token then finds no alias either and ends as unrecognised.
    if (n >= 1 && n <= 24) return code("F1") + (n - 1);
  }
  // Whole names only, with no prefix matching. An empty token passes every test above through the
  // size checks, matches nothing here and gives nullopt.
  for (const Alias& alias : kAliases) {
    if (alias.name == u) return code(alias.key);
  }
  return std::nullopt;
}

// Expects a token that is already trimmed and in upper case; it does no folding of its own. A
// nullopt is not an error: it tells parse_accelerator to try the token as the main key.
std::optional<std::uint32_t> modifier_for_token(std::string_view upper,
                                                std::uint32_t command_or_control) {
  if (upper == "OPTION" || upper == "ALT") return modifier::kAlt;
  if (upper == "CONTROL" || upper == "CTRL") return modifier::kControl;
  // Command and Super share one bit. "Meta" is not among the accepted words, so "Meta+K" fails as
  // an unrecognised key, even though make() would fold the kMeta bit into kSuper.
  if (upper == "COMMAND" || upper == "CMD" || upper == "SUPER") return modifier::kSuper;
  if (upper == "SHIFT") return modifier::kShift;
  if (upper == "COMMANDORCONTROL" || upper == "COMMANDORCTRL" || upper == "CMDORCTRL" ||
      upper == "CMDORCONTROL") {
    // The caller decides which modifier the combined name stands for. The value is returned as
    // given, and a kMeta passed here still ends up as kSuper in HotKey::make.
    return command_or_control;
  }
  return std::nullopt;
}

// Strips the six ASCII whitespace characters from both ends and nothing else, so other Unicode
// spaces stay in the token. The result is a view into the same characters, valid only as long as
// the text itself. A token of nothing but spaces comes back empty, which parse_accelerator reports
// as an error.
std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Quotes the token with the user's own capitals, since callers pass the original and not the
// folded copy.
base::Error unrecognised(std::string_view token) {
  return base::Error{"Couldn't recognize \"" + std::string(token) +
                     "\" as a valid key for hotkey, if you feel like it should be, please report "
                     "this to " +
                     std::string(kIssueTracker)};
}

// Quotes the whole accelerator and not one token, because the fault lies in the arrangement: a
// token after the main key, or no main key at all.
base::Error bad_format(std::string_view text) {
  return base::Error{"Invalid hotkey format: \"" + std::string(text) +
                     "\", an hotkey should have the modifiers first and only one main key, for "
                     "example: \"Shift + Alt + K\""};
}

}  // namespace

// A linear search for the exact, case-sensitive name: "KeyK" gives 29 and "keyk" gives nullopt.
// Aliases are not considered here; this is the strict lookup beneath code().
std::optional<KeyCode> key_named(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

// Translates the mask bit by bit, since the platform layer has its own constants. Modifiers
// without a counterpart below, such as kCapsLock or kFn, are dropped without an error.
std::uint32_t system_mods(std::uint32_t mods) {
  namespace h = platform::hot_key_mods;
  std::uint32_t out = 0;
  if ((mods & modifier::kShift) != 0) out |= h::kShift;
  if ((mods & modifier::kControl) != 0) out |= h::kControl;
  if ((mods & modifier::kAlt) != 0) out |= h::kAlt;
  // Meta is tested as well because a mask may arrive here without having passed through
  // HotKey::make, which does the same merge.
  if ((mods & (modifier::kSuper | modifier::kMeta)) != 0) out |= h::kSuper;
  return out;
}

// Joins the names of the set bits, so Shift with Alt gives "ALT | SHIFT". When no named bit is set
// the result is "0x0", never an empty string.
std::string modifiers_text(std::uint32_t mods) {
  std::string out;
  for (const auto& [bit, name] : kModifierNames) {
    if ((mods & bit) == 0) continue;
    if (!out.empty()) out += " | ";
    out += name;
  }
  return out.empty() ? "0x0" : out;
}

// Every HotKey should be built here so that id agrees with mods and key; parse_accelerator does so
// on both of its success paths.
HotKey HotKey::make(std::uint32_t mods, KeyCode key) noexcept {
  // Done before the id is computed, so that Meta with K and Super with K give the same id and
  // compare as one hotkey.
  if ((mods & modifier::kMeta) != 0) mods = (mods & ~modifier::kMeta) | modifier::kSuper;
  // The key index fills the low 16 bits and the modifiers the bits above: a mask of 0x3 with KeyK,
  // 29 or 0x1D, gives 0x3001D. This holds the parts apart only while key codes stay below 65536,
  // and a modifier bit at position 16 or higher would be shifted out of the id.
  return HotKey{mods, key, (mods << 16) | key};
}

// The modifiers appear in this fixed order, so "Alt+Shift+K" and "shift + option + KeyK" both
// become "shift+alt+KeyK", which parses back to the same hotkey. Modifiers other than these four
// are not written.
std::string HotKey::canonical_text() const {
  std::string out;
  if ((mods & modifier::kShift) != 0) out += "shift+";
  if ((mods & modifier::kControl) != 0) out += "control+";
  if ((mods & modifier::kAlt) != 0) out += "alt+";
  if ((mods & modifier::kSuper) != 0) out += "super+";
  // The index is not checked, so key must be a valid position in kKeyNames.
  out += kKeyNames[key];
  return out;
}

// Modifiers come in the order of kModifierNames here, not in that of canonical_text: the same
// hotkey shows "ALT | SHIFT" here and "shift+alt+" there.
std::string HotKey::debug_text() const {
  return "HotKey { mods: Modifiers(" + modifiers_text(mods) +
         "), key: " + std::string(kKeyNames[key]) + ", id: " + std::to_string(id) + " }";
}

// Modifiers may come in any order and may repeat, but the main key must be last. The tokens are
// views into text, while the HotKey returned holds none of them and can outlive it.
base::Result<HotKey> parse_accelerator(std::string_view text, std::uint32_t command_or_control) {
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0;;) {
    const std::size_t plus = text.find('+', start);
    // Without a further plus, the npos count takes the rest of the text. After a trailing plus,
    // start equals the text's length, where substr still gives an empty view, so "Shift+" yields
    // "Shift" and an empty token.
    tokens.push_back(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // With no plus sign the text can only be a main key. Modifier names are not tried, so "Shift"
  // alone is unrecognised, and the token is not trimmed, so "K" is accepted but " K" is not. Empty
  // text also lands here and is reported as unrecognised.
  if (tokens.size() == 1) {
    auto key = key_for_token(tokens.front());
    if (!key) return std::unexpected(unrecognised(tokens.front()));
    return HotKey::make(0, *key);
  }
  std::uint32_t mods = 0;
  std::optional<KeyCode> key;
  for (std::string_view raw : tokens) {
    const std::string_view token = trim(raw);
    // Tested before the check for an earlier key, so "K+" is reported as an empty token and not as
    // a bad format.
    if (token.empty()) {
      return base::fail("Found empty token while parsing hotkey: " + std::string(text));
    }
    // Anything after the main key is refused, be it a second key as in "Ctrl+A+B" or a late
    // modifier as in "K+Shift".
    if (key) return std::unexpected(bad_format(text));
    std::string upper(token);
    for (char& c : upper) c = base::ascii::to_upper(c);
    if (auto bit = modifier_for_token(upper, command_or_control)) {
      // Combining with OR makes a repeated modifier harmless: "Shift+Shift+K" equals "Shift+K".
      mods |= *bit;
      continue;
    }
    key = key_for_token(token);
    if (!key) return std::unexpected(unrecognised(token));
  }
  // Reached without a key when every token was a modifier, as in "Ctrl+Shift".
  if (!key) return std::unexpected(bad_format(text));
  return HotKey::make(mods, *key);
}

}  // namespace kelvora::bridge
