"""The window and webview services in the real web view, each answer held
against what the X server, RandR and the window manager say."""

import json
import re

import pytest

from harness import Display, page, wait_until
from conftest import Launcher

# A bar marked as a drag region across the top; below it, plain page. The page runs
# each batch of commands the test posts at /calls/<n> and reports its answers as
# `round<n>`. Pointer presses that reach the page's own listeners are reported too,
# and so are refusals nobody waited for (those of the drag script).
DRIVER = page("""
<div id='bar' data-bridge-drag-region
     style='position:fixed;left:0;top:0;width:100%;height:120px;background:#ccd'></div>
<div id='rest' style='position:fixed;left:0;top:120px;width:100%;bottom:0'></div>""", head="""
<script>
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
  addEventListener("DOMContentLoaded", async () => {
    document.addEventListener("mousedown", (e) =>
      report("press", { target: e.target.id, detail: e.detail }));
    addEventListener("unhandledrejection", (e) => report("unhandled", String(e.reason)));
    for (let round = 1; ; round++) {
      let calls = null;
      while (calls === null) {
        const answer = await fetch(`/calls/${round}`);
        if (answer.ok) calls = await answer.json();
        else await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const answers = [];
      for (const [cmd, args] of calls) {
        answers.push(await settle(window.__BRIDGE_INTERNALS__.invoke(cmd, args)));
      }
      report(`round${round}`, answers);
    }
  });
</script>""")


class Page:
    """Runs commands in the chat page, one batch per round."""

    def __init__(self, server):
        self.server = server
        self.round = 0

    def answers(self, *calls):
        """The settled answers of `calls`, each a command or (command, args); a command
        without a service is a window command."""
        batch = []
        for call in calls:
            command, args = (call, {}) if isinstance(call, str) else call
            if not command.startswith("plugin:"):
                command = f"plugin:window|{command}"
            batch.append([command, args])
        self.round += 1
        self.server.serve(f"/calls/{self.round}", ("application/json", json.dumps(batch)))
        return self.server.wait_for(f"round{self.round}")

    def values(self, *calls):
        out = []
        for call, answer in zip(calls, self.answers(*calls)):
            assert answer["ok"], (call, answer)
            out.append(answer["value"])
        return out

    def value(self, call):
        return self.values(call)[0]

    def error(self, call):
        answer = self.answers(call)[0]
        assert not answer["ok"], (call, answer)
        return answer["error"]

    def wait_value(self, call, expected, timeout=15):
        """Asks again until the answer is `expected`: the window manager confirms
        changes in its own time."""
        seen = []

        def matches():
            seen[:] = [self.value(call)]
            return seen[0] == expected
        try:
            wait_until(matches, timeout, interval=0.1, what=f"{call} to answer {expected!r}")
        except TimeoutError as e:
            raise AssertionError(f"{call} kept answering {seen[0]!r}") from e


def _start(launch, server):
    server.serve("/chat", DRIVER)
    app = launch()
    window = launch.main_window(app)
    driver = Page(server)
    # The first round also tells that the page is loaded and its driver runs.
    assert driver.value("get_all_windows") == ["main"]
    return app, window, driver


def _focus(display, window):
    """Gives the window the input focus and waits until the X server says it has it."""
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def _client_area(display, window):
    """The window's content in root coordinates, from the X server: x, y, width, height."""
    info = display.run("xwininfo", "-id", window).stdout
    read = lambda label: int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
    return (read("Absolute upper-left X"), read("Absolute upper-left Y"), read("Width"),
            read("Height"))


def _frame_extents(display, window):
    """left, right, top, bottom of the window manager's frame."""
    out = display.xprop(window, "_NET_FRAME_EXTENTS")
    return tuple(int(n) for n in re.search(r"= (\d+), (\d+), (\d+), (\d+)", out).groups())


def _maximized(display, window):
    state = display.xprop(window, "_NET_WM_STATE")
    return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state


def _randr_monitors(display):
    """RandR's monitors: (name, x, y, width, height, primary)."""
    out = display.run("xrandr", "--listmonitors").stdout
    found = []
    for line in out.splitlines()[1:]:
        m = re.match(r"\s*\d+: \+(\*?)(\S+) (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)", line)
        assert m, line
        primary, name, width, height, x, y = m.groups()
        found.append((name, int(x), int(y), int(width), int(height), primary == "*"))
    return found


def _work_area(display):
    out = display.xprop_root("_NET_WORKAREA")
    return tuple(int(n) for n in re.search(r"= (-?\d+), (-?\d+), (\d+), (\d+)", out).groups())


def _monitor(name, x, y, width, height, work, scale):
    wx, wy, ww, wh = work
    return {"name": name, "size": {"width": width, "height": height},
            "position": {"x": x, "y": y},
            "workArea": {"position": {"x": wx, "y": wy}, "size": {"width": ww, "height": wh}},
            "scaleFactor": scale}


def test_geometry_title_and_lists_match_the_x_server(launch, server, display):
    app, window, driver = _start(launch, server)
    x, y, width, height = _client_area(display, window)
    left, right, top, bottom = _frame_extents(display, window)
    assert top > 0, "openbox draws a title bar"

    (scale, inner_position, outer_position, inner_size, outer_size, title, webview_position,
     webview_size, webviews) = driver.values(
        "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size", "title",
        "plugin:webview|webview_position", "plugin:webview|webview_size",
        "plugin:webview|get_all_webviews")
    assert scale == 1
    assert inner_position == {"x": x, "y": y}
    assert inner_size == {"width": width, "height": height} == {"width": 1280, "height": 860}
    assert outer_position == {"x": x - left, "y": y - top}
    assert outer_size == {"width": width + left + right, "height": height + top + bottom}
    assert f'_NET_WM_NAME(UTF8_STRING) = "{title}"' in display.xprop(window, "_NET_WM_NAME")
    assert title == "Kelvora - Học tiếng Đức"
    # The web view fills the window here.
    assert webview_position == {"x": 0, "y": 0}
    assert webview_size == inner_size
    assert webviews == [{"window_label": "main", "label": "main"}]

    # Moved by the window manager, the answers follow.
    display.run("xdotool", "windowmove", "--sync", window, "37", "53")
    wait_until(lambda: _client_area(display, window)[:2] != (x, y), 10, what="the move")
    moved_x, moved_y, _, _ = _client_area(display, window)
    driver.wait_value("inner_position", {"x": moved_x, "y": moved_y})
    assert driver.value("outer_position") == {"x": moved_x - left, "y": moved_y - top}


def test_labels_state_and_focus(launch, server, display):
    app, window, driver = _start(launch, server)
    visible = driver.answers(("is_visible", {}), ("is_visible", {"label": None}),
                             ("is_visible", {"label": ""}), ("is_visible", {"label": "main"}))
    assert visible == [{"ok": True, "value": True}] * 4

    states = dict(zip(
        ["is_fullscreen", "is_minimized", "is_maximized", "is_decorated", "is_resizable",
         "is_maximizable", "is_minimizable", "is_closable", "is_enabled", "is_always_on_top"],
        driver.values("is_fullscreen", "is_minimized", "is_maximized", "is_decorated",
                      "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
                      "is_enabled", "is_always_on_top")))
    assert states == {"is_fullscreen": False, "is_minimized": False, "is_maximized": False,
                      "is_decorated": True, "is_resizable": True, "is_maximizable": True,
                      "is_minimizable": True, "is_closable": True, "is_enabled": True,
                      "is_always_on_top": False}

    # What a page might try instead of a label of its own windows.
    for label in ("ghost", "Main", "main\u0000", "*", "x" * 5000):
        assert driver.error(("title", {"label": label})) == "window not found"
        assert driver.error(("plugin:webview|webview_size", {"label": label})) == \
            "webview not found"
    assert driver.error(("is_visible", {"label": 5})) == \
        "invalid args `label` for command `is_visible`: invalid type: integer `5`, expected a string"
    assert driver.error(("inner_size", {"label": {"toString": "main"}})) == \
        "invalid args `label` for command `inner_size`: invalid type: map, expected a string"

    _focus(display, window)
    driver.wait_value("is_focused", True)
    display.run("xdotool", "windowminimize", "--sync", window)
    driver.wait_value("is_minimized", True)
    driver.wait_value("is_focused", False)
    _focus(display, window)
    driver.wait_value("is_minimized", False)
    driver.wait_value("is_focused", True)


def test_monitors_pointer_and_theme(launch, server, display):
    app, window, driver = _start(launch, server)
    randr = _randr_monitors(display)
    assert len(randr) == 1
    name, x, y, width, height, _ = randr[0]
    assert (x, y, width, height) == (0, 0, display.width, display.height)
    expected = _monitor(name, x, y, width, height, _work_area(display), 1)

    monitors, main_monitor, current, inside, outside, edge = driver.values(
        "available_monitors", "primary_monitor", "current_monitor",
        ("monitor_from_point", {"x": 10.5, "y": display.height - 1}),
        ("monitor_from_point", {"x": display.width, "y": 10}),
        ("monitor_from_point", {"x": -1, "y": -1}))
    assert monitors == [expected]
    # Xvfb marks no output primary; GDK then names the first monitor.
    assert main_monitor == expected
    assert current == expected
    assert inside == expected
    assert outside is None and edge is None
    assert driver.error(("monitor_from_point", {"x": "10", "y": 10})) == \
        'invalid args `x` for command `monitor_from_point`: invalid type: string "10", expected f64'
    assert driver.error(("monitor_from_point", {"x": 10})) == \
        "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing " \
        "required key y"

    for px, py in ((123, 456), (1500, 20)):
        display.run("xdotool", "mousemove", "--sync", str(px), str(py))
        driver.wait_value("cursor_position", {"x": px, "y": py})

    assert driver.value("theme") == "light"


def test_theme_follows_the_desktop_preference(launch, server, display, home):
    # Without a settings daemon GTK reads the user's settings file.
    settings = home / ".config/gtk-3.0/settings.ini"
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Settings]\ngtk-application-prefer-dark-theme=true\n")
    app, window, driver = _start(launch, server)
    assert driver.value("theme") == "dark"


def test_toggle_maximize_and_refused_commands(launch, server, display):
    app, window, driver = _start(launch, server)
    before = _client_area(display, window)

    assert driver.value("internal_toggle_maximize") is None
    wait_until(lambda: _maximized(display, window), 10, what="the window manager to maximise")
    driver.wait_value("is_maximized", True)
    _, _, width, height = _client_area(display, window)
    assert (width, height) != before[2:]
    driver.wait_value("inner_size", {"width": width, "height": height})

    assert driver.value("internal_toggle_maximize") is None
    wait_until(lambda: not _maximized(display, window), 10, what="the window manager to restore")
    driver.wait_value("is_maximized", False)
    driver.wait_value("inner_size", {"width": before[2], "height": before[3]})

    # Commands the access table keeps from pages, whether the service knows them or not.
    refused = [("set_title", {"title": "Bị chiếm"}),
               ("set_position", {"value": {"Physical": {"x": 0, "y": 0}}}),
               "show", "hide", "close", "destroy", "start_dragging", "maximize",
               "toggle_maximize", "set_overlay_icon", "create"]
    names = [call if isinstance(call, str) else call[0] for call in refused]
    assert [answer.get("error") for answer in driver.answers(*refused)] == [
        f"Command plugin:window|{name} not allowed by ACL" for name in names]
    for command in ("print", "create_webview_window", "set_webview_zoom", "webview_close"):
        assert driver.error(f"plugin:webview|{command}") == \
            f"Command plugin:webview|{command} not allowed by ACL"
    assert driver.error("plugin:webview|internal_toggle_devtools") == \
        "Command internal_toggle_devtools not found"
    assert driver.value("title") == "Kelvora - Học tiếng Đức"
    assert _client_area(display, window) == before
    assert "Normal" in display.xprop(window, "WM_STATE")
    assert app.running()


def test_drag_region_press_stays_and_double_click_toggles(launch, server, display):
    app, window, driver = _start(launch, server)
    _focus(display, window)
    before = _client_area(display, window)

    # The plain page gets its presses: the page's listener works.
    display.run("xdotool", "mousemove", "--window", window, "300", "400")
    display.run("xdotool", "click", "1")
    assert server.wait_for("press") == {"target": "rest", "detail": 1}

    # A press on the bar and a drag: the drag script keeps the press from the page and
    # asks to start dragging, which pages may not; the window stays where it was.
    display.run("xdotool", "mousemove", "--window", window, "500", "40")
    display.run("xdotool", "mousedown", "1")
    assert server.wait_for("unhandled") == \
        "Command plugin:window|start_dragging not allowed by ACL"
    display.run("xdotool", "mousemove", "--window", window, "700", "240")
    display.run("xdotool", "mouseup", "1")
    # A press elsewhere after the drag, so that its reports are all in.
    display.run("xdotool", "mousemove", "--window", window, "350", "450")
    display.run("xdotool", "click", "1")
    wait_until(lambda: server.count("press") == 2, 10, what="the second plain press")
    presses = [r["value"] for r in server.results if r["name"] == "press"]
    assert presses == [{"target": "rest", "detail": 1}] * 2
    assert _client_area(display, window) == before
    assert not _maximized(display, window)

    # A double click on the bar toggles maximisation, and another one restores.
    display.run("xdotool", "mousemove", "--window", window, "500", "40")
    display.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_until(lambda: _maximized(display, window), 10, what="the double click to maximise")
    driver.wait_value("is_maximized", True)
    display.run("xdotool", "mousemove", "--window", window, "520", "40")
    display.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
    wait_until(lambda: not _maximized(display, window), 10, what="the double click to restore")
    driver.wait_value("is_maximized", False)


@pytest.fixture
def large_display():
    # Twice the logical size of the window and its minimum fit on it.
    d = Display(3200, 2000)
    yield d
    d.close()


def test_scale_2_answers_in_physical_pixels(binary, large_display, bus, home, server,
                                            artifacts, request):
    display = large_display
    log = artifacts / f"{re.sub(r'[^A-Za-z0-9_.-]+', '_', request.node.nodeid)}.log"
    log.unlink(missing_ok=True)
    launch = Launcher(binary, display, bus, home, log)
    try:
        server.serve("/chat", DRIVER)
        app = launch(env={"GDK_SCALE": "2"})
        window = launch.main_window(app)
        driver = Page(server)
        assert driver.value("get_all_windows") == ["main"]
        x, y, width, height = _client_area(display, window)
        left, right, top, bottom = _frame_extents(display, window)
        (scale, inner_position, outer_position, inner_size, outer_size, webview_size,
         monitors, current) = driver.values(
            "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
            "plugin:webview|webview_size", "available_monitors", "current_monitor")
        assert scale == 2
        assert inner_size == {"width": width, "height": height} == {"width": 2560, "height": 1720}
        assert webview_size == inner_size
        assert inner_position == {"x": x, "y": y}
        assert outer_position == {"x": x - left, "y": y - top}
        assert outer_size == {"width": width + left + right, "height": height + top + bottom}
        name, mx, my, mw, mh, _ = _randr_monitors(display)[0]
        assert monitors == [_monitor(name, mx, my, mw, mh, _work_area(display), 2)]
        assert current == monitors[0]
        assert driver.value(("monitor_from_point", {"x": 3199, "y": 1999})) == monitors[0]

        display.run("xdotool", "mousemove", "--sync", "301", "203")
        driver.wait_value("cursor_position", {"x": 301, "y": 203})
    finally:
        launch.close()
