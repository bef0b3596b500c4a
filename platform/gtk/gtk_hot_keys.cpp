#include "platform/gtk/gtk_hot_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib.h>

#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_portal_hot_keys.h"
#include "platform/key_tables.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {
namespace {

// Xlib's error handler is one per process, shared with GDK's own connection. While
// a trap is set, errors of our connection are recorded instead of ending the
// process; errors of any other connection go on to the handler that was there.
struct TrapState {
  Display* display = nullptr;
  XErrorHandler previous = nullptr;
  int error = Success;
};
TrapState* g_trap = nullptr;  // main thread only

int trap_handler(Display* display, XErrorEvent* event) {
  if (g_trap != nullptr && display == g_trap->display) {
    if (g_trap->error == Success) g_trap->error = event->error_code;
    return 0;
  }
  if (g_trap != nullptr && g_trap->previous != nullptr) return g_trap->previous(display, event);
  return 0;
}

// Every request of ours runs inside one of these and is synced before it ends, so
// no error of our connection is ever left for a later handler to see.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) {
    state_.display = display;
    state_.previous = XSetErrorHandler(trap_handler);
    g_trap = &state_;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() { (void)finish(); }

  // Waits until the server has handled every request so far; the first error.
  int finish() {
    if (done_) return state_.error;
    done_ = true;
    XSync(state_.display, False);
    XSetErrorHandler(state_.previous);
    g_trap = nullptr;
    return state_.error;
  }

 private:
  TrapState state_;
  bool done_ = false;
};

constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

class X11HotKeys final : public HotKeys {
 public:
  X11HotKeys() = default;
  X11HotKeys(const X11HotKeys&) = delete;
  X11HotKeys& operator=(const X11HotKeys&) = delete;
  ~X11HotKeys() override { disconnect(); }

  void grab(std::vector<HotKeyClaim> claims, GrabDone done) override {
    for (std::size_t i = 0; i < claims.size(); ++i) {
      if (auto grabbed = grab_one(claims[i].id, claims[i].key, claims[i].mods); !grabbed) {
        done(i, std::move(grabbed));
        return;
      }
    }
    done(claims.size(), {});
  }

  void release(std::uint32_t id) override {
    if (shortcuts_.erase(id) == 0) return;
    std::vector<Combination> unused;
    for (auto it = grabs_.begin(); it != grabs_.end();) {
      it->second.erase(id);
      if (it->second.empty()) {
        unused.push_back(it->first);
        it = grabs_.erase(it);
      } else {
        ++it;
      }
    }
    ungrab(unused);
    if (shortcuts_.empty()) hear_raw_releases(false);
  }

  void set_listener(Listener listener) override { listener_ = std::move(listener); }

 private:
  base::Result<void> grab_one(std::uint32_t id, std::string_view key, std::uint32_t mods) {
    if (!connect()) return base::fail(std::string(kNoHotKeySession));
    release(id);
    Shortcut shortcut{keysym_of(key), mods, std::string(key)};
    if (auto grabbed = grab_shortcut(id, shortcut); !grabbed) return grabbed;
    shortcuts_.emplace(id, std::move(shortcut));
    hear_raw_releases(true);
    return {};
  }

  struct Shortcut {
    KeySym keysym = NoSymbol;
    std::uint32_t mods = 0;
    std::string key;
  };
  // A key code with the modifier bits a press must hold (Lock and NumLock aside).
  using Combination = std::pair<unsigned, unsigned>;

  bool connect() {
    if (display_ != nullptr) return true;
    if (tried_) return false;
    tried_ = true;
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return false;
    display_ = XOpenDisplay(gdk_display_get_name(gdk_display));
    if (display_ == nullptr) return false;
    {
      ErrorTrap trap(display_);
      // Without this a held key repeats as release and press pairs; with it the
      // repeats are presses alone, which `on_press` drops.
      Bool supported = False;
      XkbSetDetectableAutoRepeat(display_, True, &supported);
      // A client that uses XKB hears of keyboard changes through XKB's own events.
      int opcode = 0;
      int error_base = 0;
      int major = XkbMajorVersion;
      int minor = XkbMinorVersion;
      if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
        constexpr unsigned long kChanges = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, kChanges, kChanges);
      } else {
        xkb_event_base_ = -1;
      }
      query_raw_events();
    }
    read_keyboard();
    watch_ = g_unix_fd_add(
        ConnectionNumber(display_), G_IO_IN,
        [](int, GIOCondition, gpointer self) -> gboolean {
          static_cast<X11HotKeys*>(self)->drain();
          return G_SOURCE_CONTINUE;
        },
        this);
    schedule_drain();
    return true;
  }

  // The passive grab that a shortcut's press starts ends when that key goes up, so
  // the release of a shortcut pressed while it was held goes to the focused window
  // instead. XInput 2.1 gives raw releases to the root window whoever holds the
  // keyboard; without it those releases stay unheard.
  void query_raw_events() {
    int event_base = 0;
    int error_base = 0;
    xi_opcode_ = -1;
    if (!XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event_base, &error_base)) {
      xi_opcode_ = -1;
      return;
    }
    int major = 2;
    int minor = 1;
    if (XIQueryVersion(display_, &major, &minor) != Success || (major == 2 && minor < 1)) {
      xi_opcode_ = -1;
    }
  }

  // Only while something is claimed: the shell has no business with other keys.
  void hear_raw_releases(bool on) {
    if (xi_opcode_ < 0 || display_ == nullptr || on == raw_releases_) return;
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
    if (on) XISetMask(bits.data(), XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
    {
      ErrorTrap trap(display_);
      XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
      if (trap.finish() != Success) return;
    }
    raw_releases_ = on;
    schedule_drain();
  }

  void disconnect() {
    if (display_ == nullptr) return;
    if (watch_ != 0) g_source_remove(watch_);
    if (idle_ != 0) g_source_remove(idle_);
    {
      ErrorTrap trap(display_);
      for (const auto& [combination, ids] : grabs_) ungrab_one(combination);
    }
    XCloseDisplay(display_);
    display_ = nullptr;
  }

  // The key map and which modifier bits Alt, Super and NumLock sit on.
  void read_keyboard() {
    int min = 0;
    int max = 0;
    XDisplayKeycodes(display_, &min, &max);
    int per_code = 0;
    ErrorTrap trap(display_);
    KeySym* syms =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per_code);
    min_keycode_ = static_cast<unsigned>(min);
    syms_per_code_ = syms != nullptr ? per_code : 0;
    const auto count = static_cast<std::ptrdiff_t>(max - min + 1) * per_code;
    keymap_.assign(syms, syms != nullptr ? syms + count : syms);
    if (syms != nullptr) XFree(syms);

    alt_mask_ = 0;
    super_mask_ = 0;
    num_lock_mask_ = 0;
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
      for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
          const unsigned code = map->modifiermap[modifier * map->max_keypermod + k];
          if (code == 0) continue;
          const unsigned bit = 1U << modifier;
          for (KeySym sym : syms_of(code)) {
            if ((sym == XK_Alt_L || sym == XK_Alt_R) && alt_mask_ == 0) alt_mask_ = bit;
            if ((sym == XK_Super_L || sym == XK_Super_R) && super_mask_ == 0) super_mask_ = bit;
            if (sym == XK_Num_Lock && num_lock_mask_ == 0) num_lock_mask_ = bit;
          }
        }
      }
      XFreeModifiermap(map);
    }
    if (alt_mask_ == 0) alt_mask_ = Mod1Mask;
    if (super_mask_ == 0) super_mask_ = Mod4Mask;
    if (num_lock_mask_ == 0) num_lock_mask_ = Mod2Mask;
  }

  std::vector<KeySym> syms_of(unsigned code) const {
    if (code < min_keycode_ || syms_per_code_ == 0) return {};
    const std::size_t first = (code - min_keycode_) * static_cast<std::size_t>(syms_per_code_);
    if (first + syms_per_code_ > keymap_.size()) return {};
    return {keymap_.begin() + static_cast<std::ptrdiff_t>(first),
            keymap_.begin() + static_cast<std::ptrdiff_t>(first + syms_per_code_)};
  }

  static KeySym keysym_of(std::string_view key) {
    auto name = x11_keysym_name(key);
    if (!name) return NoSymbol;
    return XStringToKeysym(std::string(*name).c_str());
  }

  // Every key code whose map holds the keysym: a layout may put it on several keys
  // (XF86AudioPlay often sits on three). Keys that give it unshifted come first: a
  // key with it only on a shifted level gives another keysym when pressed alone
  // (the play key carries XF86AudioPause shifted), so it counts only when no key
  // gives the keysym unshifted.
  std::vector<unsigned> keycodes_of(KeySym sym) const {
    std::vector<unsigned> codes;
    if (sym == NoSymbol || syms_per_code_ == 0) return codes;
    const std::size_t count = keymap_.size() / static_cast<std::size_t>(syms_per_code_);
    for (const bool unshifted_only : {true, false}) {
      for (std::size_t i = 0; i < count; ++i) {
        for (int column = 0; column < syms_per_code_; ++column) {
          // Columns go group by group, two levels each: even ones are unshifted.
          if (unshifted_only && column % 2 != 0) continue;
          if (keymap_[i * syms_per_code_ + column] == sym) {
            codes.push_back(min_keycode_ + static_cast<unsigned>(i));
            break;
          }
        }
      }
      if (!codes.empty()) break;
    }
    return codes;
  }

  unsigned x_mods(std::uint32_t mods) const {
    unsigned out = 0;
    if ((mods & hot_key_mods::kShift) != 0) out |= ShiftMask;
    if ((mods & hot_key_mods::kControl) != 0) out |= ControlMask;
    if ((mods & hot_key_mods::kAlt) != 0) out |= alt_mask_;
    if ((mods & hot_key_mods::kSuper) != 0) out |= super_mask_;
    return out;
  }

  std::array<unsigned, 4> lock_variants() const {
    return {0U, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  }

  void ungrab_one(const Combination& combination) {
    for (unsigned lock : lock_variants()) {
      XUngrabKey(display_, static_cast<int>(combination.first), combination.second | lock,
                 DefaultRootWindow(display_));
    }
  }

  void ungrab(const std::vector<Combination>& combinations) {
    if (combinations.empty()) return;
    {
      ErrorTrap trap(display_);
      for (const Combination& combination : combinations) ungrab_one(combination);
    }
    schedule_drain();
  }

  // Grabs what the shortcut needs and no other combination holds already. On a
  // refusal, what this call grabbed is given back, so nothing half-held stays.
  base::Result<void> grab_shortcut(std::uint32_t id, const Shortcut& shortcut) {
    const std::vector<unsigned> codes = keycodes_of(shortcut.keysym);
    if (codes.empty()) return base::fail("Unknown scancode for " + shortcut.key);
    const unsigned mods = x_mods(shortcut.mods);
    std::vector<Combination> fresh;
    for (unsigned code : codes) {
      if (!grabs_.contains({code, mods})) fresh.emplace_back(code, mods);
    }
    if (!fresh.empty()) {
      int error = Success;
      {
        ErrorTrap trap(display_);
        for (const Combination& combination : fresh) {
          for (unsigned lock : lock_variants()) {
            XGrabKey(display_, static_cast<int>(combination.first), combination.second | lock,
                     DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
          }
        }
        error = trap.finish();
      }
      if (error != Success) {
        ungrab(fresh);
        return base::fail("XGrabKey failed for " + shortcut.key);
      }
      schedule_drain();
    }
    for (unsigned code : codes) grabs_[{code, mods}].insert(id);
    return {};
  }

  // XSync may have read events into Xlib's queue, where the descriptor watch no
  // longer sees them; they are handled from the loop, never inside a grab.
  void schedule_drain() {
    if (idle_ != 0 || XEventsQueued(display_, QueuedAlready) == 0) return;
    idle_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* keys = static_cast<X11HotKeys*>(self);
          keys->idle_ = 0;
          keys->drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void drain() {
    while (display_ != nullptr && XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case KeyPress:
        on_press(event.xkey);
        break;
      case KeyRelease:
        on_key_up(event.xkey.keycode);
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard ||
            event.xmapping.request == MappingModifier) {
          grab_again();
        }
        break;
      case GenericEvent:
        if (event.xcookie.extension == xi_opcode_ && XGetEventData(display_, &event.xcookie)) {
          if (event.xcookie.evtype == XI_RawKeyRelease) {
            on_key_up(
                static_cast<unsigned>(static_cast<const XIRawEvent*>(event.xcookie.data)->detail));
          }
          XFreeEventData(display_, &event.xcookie);
        }
        break;
      default:
        if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
          auto& xkb = reinterpret_cast<XkbEvent&>(event);
          if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
          if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) {
            grab_again();
          }
        }
        break;
    }
  }

  void on_press(const XKeyEvent& key) {
    // A key that is down already repeats: one press per hold.
    if (down_.contains(key.keycode)) return;
    const unsigned mods = key.state & kModifierBits & ~(LockMask | num_lock_mask_);
    auto it = grabs_.find({key.keycode, mods});
    if (it == grabs_.end()) return;
    std::vector<std::uint32_t> ids(it->second.begin(), it->second.end());
    down_[key.keycode] = ids;
    notify(ids, HotKeyState::kPressed);
  }

  // The release belongs to whatever its press started, whatever modifiers were let
  // go first. The raw release and the core one (when the grab still holds) come
  // for the same key; the first one ends the use.
  void on_key_up(unsigned keycode) {
    auto it = down_.find(keycode);
    if (it == down_.end()) return;
    std::vector<std::uint32_t> ids = std::move(it->second);
    down_.erase(it);
    notify(ids, HotKeyState::kReleased);
  }

  void notify(const std::vector<std::uint32_t>& ids, HotKeyState state) {
    if (!listener_) return;
    for (std::uint32_t id : ids) listener_(id, state);
  }

  // The key map or the modifier map changed: the key codes and modifier bits of the
  // shortcuts may be others now.
  void grab_again() {
    std::vector<Combination> old;
    old.reserve(grabs_.size());
    for (const auto& [combination, ids] : grabs_) old.push_back(combination);
    grabs_.clear();
    ungrab(old);
    read_keyboard();
    for (const auto& [id, shortcut] : shortcuts_) {
      if (auto grabbed = grab_shortcut(id, shortcut); !grabbed) {
        (void)std::fprintf(stderr, "global shortcut %s lost after a keyboard change: %s\n",
                           shortcut.key.c_str(), grabbed.error().message.c_str());
      }
    }
  }

  Display* display_ = nullptr;
  int xkb_event_base_ = -1;
  int xi_opcode_ = -1;
  bool raw_releases_ = false;
  bool tried_ = false;
  guint watch_ = 0;
  guint idle_ = 0;
  unsigned min_keycode_ = 0;
  int syms_per_code_ = 0;
  std::vector<KeySym> keymap_;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  unsigned num_lock_mask_ = Mod2Mask;
  std::map<std::uint32_t, Shortcut> shortcuts_;
  std::map<Combination, std::set<std::uint32_t>> grabs_;
  std::map<unsigned, std::vector<std::uint32_t>> down_;  // key code -> what its press started
  Listener listener_;
};

// The display is open only once the application has started, after this is made.
class DisplayHotKeys final : public HotKeys {
 public:
  void grab(std::vector<HotKeyClaim> claims, GrabDone done) override {
    assert_main_thread();
    if (!chosen_) {
      GdkDisplay* display = gdk_display_get_default();
      if (display == nullptr) {
        done(0, base::fail(std::string(kNoHotKeySession)));
        return;
      }
      chosen_ = GDK_IS_X11_DISPLAY(display) ? make_x11_hot_keys() : make_portal_hot_keys();
      chosen_->set_listener(listener_);
    }
    chosen_->grab(std::move(claims), std::move(done));
  }

  void release(std::uint32_t id) override {
    assert_main_thread();
    if (chosen_) chosen_->release(id);
  }

  void set_listener(Listener listener) override {
    assert_main_thread();
    listener_ = std::move(listener);
    if (chosen_) chosen_->set_listener(listener_);
  }

 private:
  Listener listener_;
  std::unique_ptr<HotKeys> chosen_;
};

}  // namespace

std::unique_ptr<HotKeys> make_x11_hot_keys() { return std::make_unique<X11HotKeys>(); }

std::unique_ptr<HotKeys> make_hot_keys() { return std::make_unique<DisplayHotKeys>(); }

}  // namespace kelvora::platform::gtk
