"""The window `main` as the window manager sees it, the chat page in it, and the
ways the process ends."""

import re
from pathlib import Path

from harness import CHAT_URL, page, wait_until

LOADED = page("<h1>Kelvora</h1>", head="""
<script>
  addEventListener("DOMContentLoaded", () =>
    report("loaded", { href: location.href, width: innerWidth, height: innerHeight }));
</script>""")


def test_main_window_title_size_and_page(launch, server, display):
    server.serve("/chat", LOADED)
    app = launch()
    window = launch.main_window(app)

    loaded = server.wait_for("loaded")
    assert loaded["href"] == CHAT_URL
    assert (loaded["width"], loaded["height"]) == (1280, 860)

    props = display.xprop(window, "_NET_WM_NAME", "WM_NORMAL_HINTS", "WM_CLASS")
    assert '_NET_WM_NAME(UTF8_STRING) = "Kelvora - Học tiếng Đức"' in props
    assert "minimum size: 900 by 600" in props
    assert '"app.kelvora.desktop"' in props

    info = display.run("xwininfo", "-id", window).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    assert re.search(r"Width: 1280\b", info) and re.search(r"Height: 860\b", info)
    # Centred on the screen, give or take the window manager's frame.
    assert abs(x - (display.width - 1280) // 2) <= 5
    assert abs(y - (display.height - 860) // 2) <= 25


def test_window_cannot_shrink_below_minimum(launch, server, display):
    server.serve("/chat", LOADED)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("loaded")
    display.run("xdotool", "windowsize", window, "400", "300")

    def size():
        out = display.run("xdotool", "getwindowgeometry", window).stdout
        return tuple(map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups()))

    wait_until(lambda: size() != (1280, 860), 5, what="the resize")
    assert size() == (900, 600)


def test_closing_the_window_ends_with_status_0(launch, server, display):
    server.serve("/chat", LOADED)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("loaded")
    display.close_window(window)
    assert app.wait_exit(20) == 0


def test_closing_while_a_command_waits_for_the_main_thread_still_ends(launch, launch_probe,
                                                                     server, display):
    # A pooled command that keeps asking the main thread for window state, as the
    # window queries do, is still at work when the last window closes: the exit must
    # not wait for it forever.
    server.serve("/chat", page("<h1>Kelvora</h1>", head="""
<script>
  addEventListener("DOMContentLoaded", () => {
    window.__BRIDGE_INTERNALS__.invoke("plugin:probe|hold_main");
    report("sent", 1);
  });
</script>"""))
    app = launch_probe()
    window = launch.main_window(app)
    server.wait_for("sent")
    wait_until(lambda: "probe: holding the main thread" in app.output(), 20,
               what="the command to start on its worker")
    display.close_window(window)
    assert app.wait_exit(30) == 0


def test_second_start_raises_the_first_and_exits_0(launch, server, display):
    server.serve("/chat", LOADED)
    first = launch()
    window = launch.main_window(first)
    server.wait_for("loaded")
    display.run("xdotool", "windowminimize", "--sync", window)
    # --sync waits for the unmap; the window manager writes WM_STATE after it.
    wait_until(lambda: "Iconic" in display.xprop(window, "WM_STATE"), 10,
               what="the window to be minimised")

    second = launch()
    assert second.wait_exit(20) == 0
    wait_until(lambda: "Normal" in display.xprop(window, "WM_STATE"), 10,
               what="the first instance's window to come back")
    assert first.running()
    # The page was not loaded a second time and no other window appeared.
    assert server.count("loaded") == 1
    windows = display.run("xdotool", "search", "--onlyvisible", "--name", "Kelvora - ",
                          check=False).stdout.split()
    assert windows == [window]


def test_process_keeps_the_program_name(launch, server, display):
    # ps, top and system monitors show the process by its main thread's name.
    server.serve("/chat", LOADED)
    app = launch()
    launch.main_window(app)
    server.wait_for("loaded")
    assert Path(f"/proc/{app.pid}/comm").read_text().strip() == "kelvora"
    found = display.run("pgrep", "-x", "kelvora", check=False).stdout.split()
    assert str(app.pid) in found
