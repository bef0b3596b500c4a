// Watches the X server for windows that bypass the window manager (menus, tooltips)
// being shown, drawn or hidden, and writes one line per change to standard output as
// soon as the server reports it:
//   map <window> <wall clock in microseconds>    the window is mapped
//   paint <window> <wall clock in microseconds>  its first drawing after that (DAMAGE)
//   unmap <window> <wall clock in microseconds>  it is hidden again
// The first line, "ready", says that the watch is in place. Runs until killed.
// Usage: map_watch (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdio>
#include <ctime>
#include <map>

namespace {

long long wall_microseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

void say(const char* what, Window window) {
  std::printf("%s %lu %lld\n", what, window, wall_microseconds());
  std::fflush(stdout);
}

// A window can go away before its watch does: its errors are expected.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("map_watch: cannot open the display\n", stderr);
    return 1;
  }
  int damage_event = 0;
  int damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    std::fputs("map_watch: the X server has no DAMAGE extension\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::puts("ready");
  std::fflush(stdout);
  std::map<Window, Damage> unpainted;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.override_redirect) {
      say("map", event.xmap.window);
      unpainted[event.xmap.window] =
          XDamageCreate(display, event.xmap.window, XDamageReportNonEmpty);
      XFlush(display);
    } else if (event.type == damage_event + XDamageNotify) {
      const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (auto it = unpainted.find(damage.drawable); it != unpainted.end()) {
        say("paint", damage.drawable);
        XDamageDestroy(display, it->second);
        unpainted.erase(it);
        XFlush(display);
      }
    } else if (event.type == UnmapNotify) {
      say("unmap", event.xunmap.window);
      if (auto it = unpainted.find(event.xunmap.window); it != unpainted.end()) {
        XDamageDestroy(display, it->second);
        unpainted.erase(it);
      }
    }
  }
}
