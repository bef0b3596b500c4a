"""What the tests against the desktops people use share: finding a real component
of Debian's (skipped where it is not installed, failed in CI, which installs them
all), reading where a panel draws the shell's icons from the screen, and the
window's way to and back from the minimised state."""

import os
import shutil
import subprocess

import pytest

from harness import page, wait_until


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
    (centre_x, centre_y, coloured, centre's colour), left to right: runs of columns that differ from
    the panel's background, coloured where some pixel is far from grey."""
    pixels = display.pixels()
    # Inside the panel's border, which a panel may draw in another colour.
    bx, by, bw, bh = box[0] + 2, box[1] + 2, box[2] - 4, box[3] - 4
    # The panel's background: the commonest colour of the box's middle row (its edges
    # may be drawn in another).
    middle = [rgb_at(pixels, display.width, x, by + bh // 2) for x in range(bx, bx + bw)]
    background = max(set(middle), key=middle.count)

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
            centre = ((run[0][0] + run[-1][0]) // 2, (min(ys) + max(ys)) // 2)
            icons.append((*centre, coloured, rgb_at(pixels, display.width, *centre)))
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


def registered_items(bus):
    """What the StatusNotifierWatcher on `bus` lists, as gdbus prints it ("" if none)."""
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
         "--object-path", "/StatusNotifierWatcher", "--method",
         "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
         "RegisteredStatusNotifierItems"],
        env=bus.env(), capture_output=True, text=True, timeout=30)
    return out.stdout if out.returncode == 0 else ""


def screen_outside(display, box):
    """The screen's pixels less those of `box`: a menu, wherever it opens, changes them."""
    pixels = display.pixels()
    row = display.width * 3
    x0, x1 = box[0] * 3, (box[0] + box[2]) * 3
    return b"".join(pixels[y * row:(y + 1) * row] if not box[1] <= y < box[1] + box[3]
                    else pixels[y * row:y * row + x0] + pixels[y * row + x1:(y + 1) * row]
                    for y in range(display.height))


def settled_screen(display, box):
    """The screen outside `box` once two reads in a row agree (the window manager and
    the programs have drawn what came before)."""
    last = [None]

    def same():
        now = screen_outside(display, box)
        agreed, last[0] = now == last[0], now
        return agreed
    wait_until(same, 15, interval=0.2, what="the screen to settle")
    return last[0]


def open_menu_at(display, box, x, y):
    """Right-clicks (x, y) and waits for a menu to show outside the panel's `box`."""
    before = settled_screen(display, box)
    click(display, x, y, button=3)
    wait_until(lambda: screen_outside(display, box) != before, 15, what="the menu to open")


CHAT = page("<h1>Kelvora</h1>", "<script>addEventListener('load', () => report('loaded', 1));"
                                "</script>")


def panel_round(launch, server, display, bus, panel_box, grey_menu_is_the_panels=False):
    """What a person does with the shell's icons on a panel: both are listed by the
    panel's watcher and drawn (one grey, one coloured); a left click on the coloured
    one brings the minimised window back; a right click on the grey one shows nothing
    and leaves the next one working; the menu's first item brings the window back
    and its last, "Thoát", ends the program with status 0. `panel_box()` is where the
    panel draws the icons; `grey_menu_is_the_panels` where the panel shows a menu of
    its own for an icon without one."""
    server.serve("/chat", CHAT)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    window = launch.main_window(app)
    server.wait_for("loaded")

    wait_until(lambda: registered_items(bus).count("StatusNotifierItem") >= 2, 30,
               what="the shell's two icons in the panel's watcher")

    def drawn():
        icons = icons_in(display, panel_box())
        return icons if sorted(i[2] for i in icons) == [False, True] else None
    icons = wait_until(drawn, 30, interval=0.3, what="a grey and a coloured icon in the panel")
    grey = next(i for i in icons if not i[2])
    coloured = next(i for i in icons if i[2])

    minimise(display, window)
    click(display, coloured[0], coloured[1])
    restored(display, window)

    box = panel_box()

    def outside_panel():
        return screen_outside(display, box)

    def settled():
        return settled_screen(display, box)

    shown = settled()

    def open_menu():
        # The menu is a window of the panel's or of the shell's, wherever it opens.
        open_menu_at(display, box, coloured[0], coloured[1])

    click(display, grey[0], grey[1], button=3)
    if grey_menu_is_the_panels:
        # The panel's own menu for its plugin (no icon's): a person closes it.
        wait_until(lambda: outside_panel() != shown, 15, what="the panel's own menu")
        display.run("xdotool", "key", "Escape")
        wait_until(lambda: settled() == shown, 15, what="the panel's menu to close")
    assert app.running()
    minimise(display, window)
    open_menu()
    display.run("xdotool", "key", "Down", "Return")  # the first item: "Mở Kelvora"
    restored(display, window)

    open_menu()
    display.run("xdotool", "key", "Up", "Return")  # the last item: "Thoát"
    assert app.wait_exit(20) == 0


# The page's own icon, plain blue so that it is told from the shell's on the screen,
# and its menu; it comes once the test serves /go.
PAGE_TRAY = page("<h1>Kelvora</h1>", """<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const invoke = (command, args) => internals.invoke(command, args);
  const channel = (name) => `__CHANNEL__:${internals.transformCallback((got) => {
    if ("message" in got) report(name, got.message);
  })}`;
  addEventListener("DOMContentLoaded", async () => {
    report("loaded", 1);
    while ((await fetch("/go")).status !== 200) await new Promise((r) => setTimeout(r, 50));
    const handler = channel("menu event");
    const menu = await invoke("plugin:menu|new", { kind: "Menu", options: { items: [
      { id: "on-tap", text: "Ôn tập", handler }, { id: "nhac", text: "Nhắc tôi", handler },
    ] }, handler: channel("unused") });
    const rgba = [];
    for (let i = 0; i < 24 * 24; i++) rgba.push(20, 40, 230, 255);
    report("tray", await invoke("plugin:tray|new", { options: {
      tooltip: "Bài tập hôm nay", icon: { rgba, width: 24, height: 24 },
      menu: [menu[0], "Menu"], menuOnLeftClick: false }, handler: channel("tray event") }));
  });
</script>""")


def page_tray_round(launch, server, display, bus, panel_box):
    """A page's own icon on the panel: drawn beside the shell's, a left click reaches
    the page as a press and a release, and its menu's first item reaches the page."""
    server.serve("/chat", PAGE_TRAY)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    launch.main_window(app)
    server.wait_for("loaded")
    server.serve("/go", "go")
    server.wait_for("tray")
    wait_until(lambda: registered_items(bus).count("StatusNotifierItem") >= 3, 30,
               what="the page's icon in the panel's watcher")

    def blue():
        found = [i for i in icons_in(display, panel_box())
                 if i[3][2] > 150 and i[3][0] < 80 and i[3][1] < 100]
        return found[0] if len(found) == 1 else None
    icon = wait_until(blue, 30, interval=0.3, what="the page's blue icon in the panel")

    click(display, icon[0], icon[1])
    down = server.wait_for("tray event")
    up = server.wait_for("tray event", count=2)
    assert [(e["type"], e["button"], e["buttonState"]) for e in (down, up)] == [
        ("Click", "Left", "Down"), ("Click", "Left", "Up")]

    open_menu_at(display, panel_box(), icon[0], icon[1])
    display.run("xdotool", "key", "Down", "Return")  # the first item: "Ôn tập"
    assert server.wait_for("menu event") == "on-tap"
    assert app.running()
