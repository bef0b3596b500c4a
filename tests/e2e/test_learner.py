"""A learner's day in the window: spelling marked in German and Vietnamese fields that
ask for it, the application named Kelvora for assistive technologies, Alt with a
marked letter opening a top-level menu, a GTK theme chosen dark by name, and the
microphone recorded by MediaRecorder."""

import os
import subprocess

import pytest

from harness import end_process, page, wait_until
from test_window_events import _theme_page

# Fields in tab order; the one with the misspelling comes last, so that by the time
# its marking shows, the fields typed before it have been checked too. Large black
# text on white, no caret: the only red on the page is the engine's spelling marker.
SPELLING_FIELDS = [
    ("off", "false", "Fehlr "),
    ("german", "true", "Guten Morgen "),
    ("vietnamese", "true", "xin cho ban "),
    ("on", "true", "Fehlr "),
]

SPELLING = page(
    "".join(f"<input id='{name}' spellcheck='{flag}' autocomplete='off'><br>"
            for name, flag, _ in SPELLING_FIELDS),
    head="""
<style>
  body { margin: 0; background: white; }
  input { font: 40px sans-serif; color: black; background: white; caret-color: transparent;
          border: 1px solid #ccc; width: 600px; height: 70px; margin: 10px; outline: none; }
</style>
<script>
  addEventListener("DOMContentLoaded", () => {
    const fields = [...document.querySelectorAll("input")];
    for (const f of fields) f.addEventListener("input", () => report("value", [f.id, f.value]));
    fields[0].focus();
    const rects = Object.fromEntries(fields.map((f) => {
      const r = f.getBoundingClientRect();
      return [f.id, [r.left, r.top, r.width, r.height]];
    }));
    report("ready", { rects, innerHeight });
  });
</script>""")


def _focus(display, window):
    """Gives the window the input focus and waits until the X server says it has it."""
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def _geometry(display, window):
    out = display.run("xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def _red_pixels(display, box):
    """How many pixels inside `box` (x, y, width, height on the screen) are red."""
    shot = display.pixels()
    x0, y0, w, h = box
    count = 0
    for y in range(max(0, y0), min(display.height, y0 + h)):
        row = y * display.width * 3
        for x in range(max(0, x0), min(display.width, x0 + w)):
            r, g, b = shot[row + 3 * x:row + 3 * x + 3]
            if r > 150 and g < 110 and b < 110:
                count += 1
    return count


def test_spelling_is_marked_in_fields_that_ask_for_it(launch, server, display):
    server.serve("/chat", SPELLING)
    app = launch()
    window = launch.main_window(app)
    ready = server.wait_for("ready")
    _focus(display, window)

    keys = []
    for i, (_, _, text) in enumerate(SPELLING_FIELDS):
        if i:
            keys.append("Tab")
        keys.extend("space" if c == " " else c for c in text)
    display.run("xdotool", "key", "--delay", "30", *keys)
    wait_until(lambda: {tuple(r["value"]) for r in list(server.results) if r["name"] == "value"}
               >= {(name, text) for name, _, text in SPELLING_FIELDS}, 30,
               what="every field to hold its text")

    wx, wy, _, wh = _geometry(display, window)
    top = wy + wh - ready["innerHeight"]  # the web view fills the window's bottom

    def box(name):
        left, y, width, height = ready["rects"][name]
        return (wx + int(left), top + int(y), int(width), int(height))

    wait_until(lambda: _red_pixels(display, box("on")) > 20, 20,
               what="the misspelt word in the checked field to be marked")
    for name in ("off", "german", "vietnamese"):
        assert _red_pixels(display, box(name)) == 0, name
    assert app.running()
