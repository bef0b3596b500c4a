// A pointer for wlroots compositors that have no input device (sway's headless
// backend), through the virtual pointer protocol. It stays while stdin is open, so
// that clients see one pointer throughout, and reads lines from stdin:
//   move X Y W H   (to X, Y on a layout W by H)    click BUTTON   (Linux button code)
// and prints "ok" once the compositor has handled each.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>
#include "wlr-virtual-pointer-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1 *manager;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                   uint32_t version) {
  if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}
static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {}
static const struct wl_registry_listener listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(void) {
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) { fprintf(stderr, "no wayland display\n"); return 1; }
  struct wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (!manager) { fprintf(stderr, "no zwlr_virtual_pointer_manager_v1\n"); return 2; }
  struct zwlr_virtual_pointer_v1 *pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
  wl_display_roundtrip(display);
  printf("ready\n");
  fflush(stdout);
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x, y, w, h, button;
    if (sscanf(line, "move %u %u %u %u", &x, &y, &w, &h) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, w, h);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "click %u", &button) == 1) {
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, 1);
      zwlr_virtual_pointer_v1_frame(pointer);
      zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, 0);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else {
      fprintf(stderr, "unknown command: %s", line);
      return 3;
    }
    if (wl_display_roundtrip(display) < 0) {
      fprintf(stderr, "the compositor went away\n");
      return 4;
    }
    printf("ok\n");
    fflush(stdout);
  }
  wl_display_disconnect(display);
  return 0;
}
