/*
 * Translates W3C key code names into what X11, desktop portals and macOS call the same keys,
 * through constant tables read by one linear search. The X table serves two systems:
 * x11_keysym_name returns its entry as it stands, and portal_trigger puts modifier names in front
 * of it. macOS has two separate tables, one of virtual key codes and one of media key types, and
 * no name stands in both. A name missing from a table gives an empty optional, not an error.
 */
#include "platform/key_tables.h"

#include <array>
#include <utility>

#include "platform/hot_keys.h"

namespace kelvora::platform {

namespace {

// Shared by the three key tables; T follows from the table: a name, a 16-bit code or an 8-bit
// type. The modifier table is not read this way, since it is keyed by bit and several of its rows
// can apply at once.
template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table,
                        std::string_view key) noexcept {
  for (const auto& [name, value] : table) {
    // The comparison is exact and case-sensitive: "KeyK" is found, "keyk" and "K" are not.
    if (name == key) return value;
  }
  return std::nullopt;
}

// The count must follow the rows: one row too many does not compile, and a count too high leaves
// rows with an empty name, which an empty key would match. The names on the right are X spellings,
// where case matters (BackSpace, Page_Down). Letters stand in lower case, the unshifted symbol, as
// Shift travels in the modifiers. MediaPlayPause and MediaPlay share XF86AudioPlay, so a keysym
// cannot always be turned back into one key name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 117> kKeysyms = {{
    {"KeyA", "a"},
    {"KeyB", "b"},
    {"KeyC", "c"},
    {"KeyD", "d"},
    {"KeyE", "e"},
    {"KeyF", "f"},
    {"KeyG", "g"},
    {"KeyH", "h"},
    {"KeyI", "i"},
    {"KeyJ", "j"},
    {"KeyK", "k"},
    {"KeyL", "l"},
    {"KeyM", "m"},
    {"KeyN", "n"},
    {"KeyO", "o"},
    {"KeyP", "p"},
    {"KeyQ", "q"},
    {"KeyR", "r"},
    {"KeyS", "s"},
    {"KeyT", "t"},
    {"KeyU", "u"},
    {"KeyV", "v"},
    {"KeyW", "w"},
    {"KeyX", "x"},
    {"KeyY", "y"},
    {"KeyZ", "z"},
    {"Digit0", "0"},
    {"Digit1", "1"},
    {"Digit2", "2"},
    {"Digit3", "3"},
    {"Digit4", "4"},
    {"Digit5", "5"},
    {"Digit6", "6"},
    {"Digit7", "7"},
    {"Digit8", "8"},
    {"Digit9", "9"},
    {"Backquote", "grave"},
    {"Backslash", "backslash"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Comma", "comma"},
    {"Equal", "equal"},
    {"Minus", "minus"},
    {"Period", "period"},
    {"Quote", "apostrophe"},
    {"Semicolon", "semicolon"},
    {"Slash", "slash"},
    {"Backspace", "BackSpace"},
    {"CapsLock", "Caps_Lock"},
    {"Enter", "Return"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Delete", "Delete"},
    {"End", "End"},
    {"Home", "Home"},
    {"Insert", "Insert"},
    {"PageDown", "Page_Down"},
    {"PageUp", "Page_Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    {"NumLock", "Num_Lock"},
    {"Numpad0", "KP_0"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadSubtract", "KP_Subtract"},
    {"Escape", "Escape"},
    {"PrintScreen", "Print"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    {"F1", "F1"},
    {"F2", "F2"},
    {"F3", "F3"},
    {"F4", "F4"},
    {"F5", "F5"},
    {"F6", "F6"},
    {"F7", "F7"},
    {"F8", "F8"},
    {"F9", "F9"},
    {"F10", "F10"},
    {"F11", "F11"},
    {"F12", "F12"},
    {"F13", "F13"},
    {"F14", "F14"},
    {"F15", "F15"},
    {"F16", "F16"},
    {"F17", "F17"},
    {"F18", "F18"},
    {"F19", "F19"},
    {"F20", "F20"},
    {"F21", "F21"},
    {"F22", "F22"},
    {"F23", "F23"},
    {"F24", "F24"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeMute", "XF86AudioMute"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
    {"MediaPause", "XF86AudioPause"},
    {"MediaPlay", "XF86AudioPlay"},
}};

// The xkbcommon modifier names (XKB_MOD_NAME_*), in the order triggers write them.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> kTriggerModifiers = {{
    {hot_key_mods::kControl, "CTRL"},
    {hot_key_mods::kAlt, "ALT"},
    {hot_key_mods::kShift, "SHIFT"},
    {hot_key_mods::kSuper, "LOGO"},
}};

// The HIToolbox kVK_* values.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 105> kCarbonCodes = {{
    {"KeyA", 0x00},
    {"KeyS", 0x01},
    {"KeyD", 0x02},
    {"KeyF", 0x03},
    {"KeyH", 0x04},
    {"KeyG", 0x05},
    {"KeyZ", 0x06},
    {"KeyX", 0x07},
    {"KeyC", 0x08},
    {"KeyV", 0x09},
    {"KeyB", 0x0B},
    {"KeyQ", 0x0C},
    {"KeyW", 0x0D},
    {"KeyE", 0x0E},
    {"KeyR", 0x0F},
    {"KeyY", 0x10},
    {"KeyT", 0x11},
    {"Digit1", 0x12},
    {"Digit2", 0x13},
    {"Digit3", 0x14},
    {"Digit4", 0x15},
    {"Digit6", 0x16},
    {"Digit5", 0x17},
    {"Equal", 0x18},
    {"Digit9", 0x19},
    {"Digit7", 0x1A},
    {"Minus", 0x1B},
    {"Digit8", 0x1C},
    {"Digit0", 0x1D},
    {"BracketRight", 0x1E},
    {"KeyO", 0x1F},
    {"KeyU", 0x20},
    {"BracketLeft", 0x21},
    {"KeyI", 0x22},
    {"KeyP", 0x23},
    {"Enter", 0x24},
    {"KeyL", 0x25},
    {"KeyJ", 0x26},
    {"Quote", 0x27},
    {"KeyK", 0x28},
    {"Semicolon", 0x29},
    {"Backslash", 0x2A},
    {"Comma", 0x2B},
    {"Slash", 0x2C},
    {"KeyN", 0x2D},
    {"KeyM", 0x2E},
    {"Period", 0x2F},
    {"Tab", 0x30},
    {"Space", 0x31},
    {"Backquote", 0x32},
    {"Backspace", 0x33},
    {"Escape", 0x35},
    {"CapsLock", 0x39},
    {"F17", 0x40},
    {"NumpadDecimal", 0x41},
    {"NumpadMultiply", 0x43},
    {"NumpadAdd", 0x45},
    {"PrintScreen", 0x46},
    {"NumLock", 0x47},
    {"AudioVolumeUp", 0x48},
    {"AudioVolumeDown", 0x49},
    {"AudioVolumeMute", 0x4A},
    {"NumpadDivide", 0x4B},
    {"NumpadEnter", 0x4C},
    {"NumpadSubtract", 0x4E},
    {"F18", 0x4F},
    {"F19", 0x50},
    {"NumpadEqual", 0x51},
    {"Numpad0", 0x52},
    {"Numpad1", 0x53},
    {"Numpad2", 0x54},
    {"Numpad3", 0x55},
    {"Numpad4", 0x56},
    {"Numpad5", 0x57},
    {"Numpad6", 0x58},
    {"Numpad7", 0x59},
    {"F20", 0x5A},
    {"Numpad8", 0x5B},
    {"Numpad9", 0x5C},
    {"F5", 0x60},
    {"F6", 0x61},
    {"F7", 0x62},
    {"F3", 0x63},
    {"F8", 0x64},
    {"F9", 0x65},
    {"F11", 0x67},
    {"F13", 0x69},
    {"F16", 0x6A},
    {"F14", 0x6B},
    {"F10", 0x6D},
    {"F12", 0x6F},
    {"F15", 0x71},
    {"Insert", 0x72},
    {"Home", 0x73},
    {"PageUp", 0x74},
    {"Delete", 0x75},
    {"F4", 0x76},
    {"End", 0x77},
    {"F2", 0x78},
    {"PageDown", 0x79},
    {"F1", 0x7A},
    {"ArrowLeft", 0x7B},
    {"ArrowRight", 0x7C},
    {"ArrowDown", 0x7D},
    {"ArrowUp", 0x7E},
}};

// Covers other media keys than the X table: MediaFastForward and MediaRewind are only here, while
// MediaStop, MediaPause and MediaPlay are only there. The volume keys have virtual key codes in
// kCarbonCodes instead.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> kMediaKeyTypes = {{
    {"MediaPlayPause", 16},
    {"MediaTrackNext", 17},
    {"MediaTrackPrevious", 18},
    {"MediaFastForward", 19},
    {"MediaRewind", 20},
}};

}  // namespace

// The view points at a string literal in the table, so it stays valid for the whole run and its
// data ends in a null character.
std::optional<std::string_view> x11_keysym_name(std::string_view key) noexcept {
  return lookup(kKeysyms, key);
}

// xkbcommon names keysyms as X does (XKB_KEY_ without its prefix), so the X table
// holds the trigger's key names too.
std::optional<std::string> portal_trigger(std::string_view key, std::uint32_t mods) {
  auto name = x11_keysym_name(key);
  if (!name) return std::nullopt;
  std::string trigger;
  // The table's order, not the value of the bits, decides the text. For KeyK with mods 0x3 (Shift
  // 0x1 and Control 0x2), Control comes first and gives "CTRL+", Alt is skipped, Shift makes it
  // "CTRL+SHIFT+" and the key name ends it as "CTRL+SHIFT+k". With mods 0 the result is "k" alone,
  // and bits outside the four are ignored.
  for (const auto& [bit, modifier] : kTriggerModifiers) {
    if ((mods & bit) == 0) continue;
    trigger += modifier;
    trigger += '+';
  }
  trigger += *name;
  return trigger;
}

// KeyA has code 0, so test whether the optional holds a value, not whether the code is nonzero.
std::optional<std::uint16_t> carbon_key_code(std::string_view key) noexcept {
  return lookup(kCarbonCodes, key);
}

std::optional<std::uint8_t> carbon_media_key_type(std::string_view key) noexcept {
  return lookup(kMediaKeyTypes, key);
}

}  // namespace kelvora::platform
