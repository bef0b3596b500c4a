"""What the tests against the desktops people use share: finding a real component
of Debian's (skipped where it is not installed, failed in CI, which installs them
all), reading where a panel draws the shell's icons from the screen, and the
window's way to and back from the minimised state."""

import os
import shutil

import pytest

from harness import wait_until


def need(program):
    """The path of `program`; a machine without it skips the test, CI fails it."""
    path = shutil.which(program) or (program if os.access(program, os.X_OK) else None)
    if path is None:
        message = f"{program} is not installed (scripts/deps.sh installs it)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return path


def rgb_at(pixels, width, x, y):
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]


def icons_in(display, box, min_size=8):
    """The icons a panel draws inside `box` (x, y, width, height) as a list of
    (centre_x, centre_y, coloured), left to right: runs of columns that differ from
    the panel's background, coloured where some pixel is far from grey."""
    pixels = display.pixels()
    bx, by, bw, bh = box
    background = rgb_at(pixels, display.width, bx + 1, by + 1)

    def differs(p):
        return max(abs(a - b) for a, b in zip(p, background)) > 48

    columns = []
    for x in range(bx, bx + bw):
        rows = [y for y in range(by, by + bh) if differs(rgb_at(pixels, display.width, x, y))]
        columns.append((x, rows))
    icons, run = [], []
    for x, rows in columns + [(None, [])]:
        if rows:
            run.append((x, rows))
            continue
        if len(run) >= min_size:
            ys = [y for _, rows_ in run for y in rows_]
            coloured = any(max(c) - min(c) > 60 for x_, rows_ in run for y in rows_
                           for c in [rgb_at(pixels, display.width, x_, y)])
            icons.append(((run[0][0] + run[-1][0]) // 2, (min(ys) + max(ys)) // 2, coloured))
        run = []
    return icons


def window_geometry(display, window):
    """(x, y, width, height) of an X window, from xdotool."""
    out = display.run("xdotool", "getwindowgeometry", "--shell", str(window)).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def minimise(display, window):
    display.run("xdotool", "windowminimize", "--sync", window)
    wait_until(lambda: "Iconic" in display.xprop(window, "WM_STATE"), 15,
               what="the window to be minimised")


def restored(display, window, timeout=15):
    wait_until(lambda: "Normal" in display.xprop(window, "WM_STATE"), timeout,
               what="the window to come back")


def click(display, x, y, button=1):
    display.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))
