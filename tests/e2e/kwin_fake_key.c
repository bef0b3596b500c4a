// Presses Linux key codes in order, then releases them in reverse, through KWin's
// fake-input protocol. usage: kwin_fake_key CODE...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>
#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;

// Runs once for each global the compositor announces. Versions below 4 are ignored, which leaves
// `fake` null for the check in main(); a newer one is still bound as version 4.
static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {}
static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char **argv) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "no wayland display\n"); return 1; }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  // Waits until the announced globals have been delivered to the listener; before that, `fake`
  // would still be null.
  wl_display_roundtrip(display);
  if (!fake) { fprintf(stderr, "no org_kde_kwin_fake_input v4\n"); return 2; }
  org_kde_kwin_fake_input_authenticate(fake, "kelvora tests", "inject keys");
  // For the arguments 29 46 this sends 29 down, 46 down, 46 up, 29 up.
  for (int i = 1; i < argc; ++i) org_kde_kwin_fake_input_keyboard_key(fake, atoi(argv[i]), 1);
  for (int i = argc - 1; i >= 1; --i) org_kde_kwin_fake_input_keyboard_key(fake, atoi(argv[i]), 0);
  // Requests are only buffered until flushed, so this waits for the compositor to process them
  // before the connection closes.
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
