// Holds one connection to KWin's fake-input protocol and, for each line "press" or
// "release" on standard input, presses Ctrl+Shift+K or lets it go. After each press
// it prints the CLOCK_MONOTONIC time (seconds) taken just before K went down.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>
#include "fake-input-client-protocol.h"

// Injects key events through the Wayland compositor and reports when they were sent. The registry
// listener stores the protocol object in `fake`, authentication follows, and only then does
// "ready" tell the driver to start. Standard output is flushed after that line and after each
// reply, so a driver on a pipe can wait for one before it sends more.
enum { KEY_LEFTCTRL = 29, KEY_LEFTSHIFT = 42, KEY_K = 37 };

static struct org_kde_kwin_fake_input *fake;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  // Binding a version above the advertised one is a protocol error, so an older global is passed
  // over and `fake` stays NULL.
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {}
static const struct wl_registry_listener listener = {global, global_remove};

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "no wayland display\n"); return 1; }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  // Globals arrive as events, so `fake` can be tested only after this round trip.
  wl_display_roundtrip(display);
  if (!fake) { fprintf(stderr, "no org_kde_kwin_fake_input v4\n"); return 2; }
  org_kde_kwin_fake_input_authenticate(fake, "kelvora bench", "inject keys");
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
    if (strncmp(line, "press", 5) == 0) {
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_LEFTCTRL, 1);
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_LEFTSHIFT, 1);
      // Waits until the compositor has handled the modifiers, which keeps their cost out of the
      // measured time.
      wl_display_roundtrip(display);
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_K, 1);
      // Sends K without waiting for a reply; otherwise it would stay in the client's buffer while
      // the loop blocks in fgets.
      if (wl_display_flush(display) < 0) return 3;
      printf("%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
    } else {
      // Input that doesn't start with "press" lands here, and K goes up before its modifiers.
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_K, 0);
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_LEFTSHIFT, 0);
      org_kde_kwin_fake_input_keyboard_key(fake, KEY_LEFTCTRL, 0);
      wl_display_roundtrip(display);
      printf("released\n");
    }
    fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
