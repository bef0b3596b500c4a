"""The shell's window events in the real web view: geometry and focus from the window
manager, the close request a page can hold, the end of a document, the desktop's
appearance from the portal or from GtkSettings, the scale and dragged files."""

import re
import subprocess
import sys
import threading
from pathlib import Path

import pytest

from harness import end_process, page, wait_until
from test_web_view import _focus, _kill_content_process

PEERS = Path(__file__).with_name("desktop_peers.py")

LISTEN = """
<script>
  const bridge = window.__BRIDGE_INTERNALS__;
  window.listenAs = (event, target, handler) => bridge.invoke("plugin:event|listen",
    { event, target, handler: bridge.transformCallback(handler) });
</script>
"""


class Peer:
    """One desktop_peers.py process; its output lines are kept as they come."""

    def __init__(self, env, role, *args):
        self.proc = subprocess.Popen([sys.executable, str(PEERS), role, *args], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.ended = False
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def wait_line(self, predicate, timeout=20):
        def found():
            hit = next((line for line in self.lines if predicate(line)), None)
            return (hit,) if hit is not None or self.ended else None

        with self.cond:
            hit = self.cond.wait_for(found, timeout)
            if hit is None or hit[0] is None:
                raise TimeoutError(f"the peer did not say it; it said {self.lines}")
            return hit[0]

    def send(self, command):
        """Sends one command and waits until the peer has carried it out."""
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        self.wait_line(lambda line: line == f"done {command}")

    def said(self, line):
        with self.cond:
            return line in self.lines


def start_peer(started, display, bus, role, *args):
    """A desktop_peers.py process on `display` and `bus`, once ready; kept in
    `started`. A test fails here if the name the peer plays is someone else's."""
    env = display.child_env({"DBUS_SESSION_BUS_ADDRESS": bus.address, "GDK_BACKEND": "x11"})
    peer = Peer(env, role, *args)
    started.append(peer)
    first = peer.wait_line(lambda line: line == "ready" or line.startswith("taken "))
    if first != "ready":
        pytest.fail(f"the {role} peer cannot start: {first.removeprefix('taken ')}")
    return peer


@pytest.fixture
def peers(display, bus):
    started = []

    def start(role, *args):
        return start_peer(started, display, bus, role, *args)

    yield start
    for peer in started:
        end_process(peer.proc)


def _results(server, name):
    with server.cond:
        return [r["value"] for r in server.results if r["name"] == name]


def _latest(server, name):
    values = _results(server, name)
    return values[-1] if values else None


def _client_geometry(display, window):
    """The window's content area on the screen: x, y, width, height."""
    info = display.run("xwininfo", "-id", window).stdout
    return tuple(int(re.search(pattern, info).group(1)) for pattern in (
        r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
        r"Width:\s+(\d+)", r"Height:\s+(\d+)"))


def _outer_position(display, window):
    """Where the window manager's frame starts: the content's place less the frame
    extents it announces."""
    x, y, _, _ = _client_geometry(display, window)
    extents = display.xprop(window, "_NET_FRAME_EXTENTS")
    left, _, top, _ = map(int, re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents).groups())
    return {"x": x - left, "y": y - top}


# Three listeners per event, in this order so that in each delivery the "Window" one
# runs last and its report shows what the other two got up to then.
WINDOW_EVENTS = page("", LISTEN + """
<script>
  const EVENTS = ["bridge://resize", "bridge://move", "bridge://focus", "bridge://blur"];
  const seen = { webview: [], any: [], window: [] };
  addEventListener("DOMContentLoaded", async () => {
    const targets = [["webview", { kind: "Webview", label: "main" }], ["any", { kind: "Any" }],
                     ["window", { kind: "Window", label: "main" }]];
    for (const [tag, target] of targets) {
      for (const event of EVENTS) {
        await listenAs(event, target, (e) => {
          seen[tag].push([e.event, e.payload]);
          if (tag === "window") report(e.event, { payload: e.payload, seen });
        });
      }
    }
    report("ready", true);
  });
</script>""")


def _no_repeats(entries, event):
    values = [payload for name, payload in entries if name == event]
    return all(a != b for a, b in zip(values, values[1:]))


def test_resize_move_and_focus_reach_the_windows_listeners_only(launch, server, display,
                                                                peers):
    other = peers("drag-source")
    other_window = other.wait_line(lambda line: line.startswith("window ")).split()[1]
    server.serve("/chat", WINDOW_EVENTS)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")

    display.run("xdotool", "windowsize", window, "1000", "700")

    def resized():
        told = _latest(server, "bridge://resize")
        _, _, width, height = _client_geometry(display, window)
        return told and (width, height) == (1000, 700) and \
            told["payload"] == {"width": width, "height": height}
    wait_until(resized, 20, interval=0.2, what="the resize event with the new size")

    before = _outer_position(display, window)
    display.run("xdotool", "windowmove", window, "137", "91")

    def moved():
        told = _latest(server, "bridge://move")
        now = _outer_position(display, window)
        return told and now != before and told["payload"] == now
    wait_until(moved, 20, interval=0.2, what="the move event with the frame's new place")

    _focus(display, window)
    blurs = len(_results(server, "bridge://blur"))
    display.run("xdotool", "windowactivate", "--sync", other_window)
    wait_until(lambda: len(_results(server, "bridge://blur")) > blurs, 20,
               what="the blur event")
    _focus(display, window)

    def refocused():
        told = _latest(server, "bridge://focus")
        return told and told["seen"]["window"][-2:] == [["bridge://blur", None],
                                                        ["bridge://focus", None]] and told
    seen = wait_until(refocused, 20, interval=0.2, what="the focus event")["seen"]

    assert seen["webview"] == []
    assert seen["any"] == seen["window"]
    assert _no_repeats(seen["window"], "bridge://resize")
    assert _no_repeats(seen["window"], "bridge://move")
    assert app.running()


def _close_page(target, body):
    """A page that subscribes to its window's close request with `target` (a JSON
    text) and then runs `body`; every request it hears is reported."""
    return page("", LISTEN + """
<script>
  const target = %s;
  let requests = 0;
  const onRequest = [];
  addEventListener("DOMContentLoaded", async () => {
    window.closeListener = await listenAs("bridge://close-requested", target, (e) => {
      requests += 1;
      report("close-requested", e.payload);
      for (const then of onRequest) then(requests);
    });
    %s
  });
</script>""" % (target, body))


# Holds the window through same-document navigations, tries to close it itself, and
# lets go after the second request.
HOLD = """
    onRequest.push(async (count) => {
      if (count !== 2) return;
      await bridge.invoke("plugin:event|unlisten", { event: "bridge://close-requested",
                                                     eventId: window.closeListener });
      report("let go", true);
    });
    history.pushState({}, "", "/chat/elsewhere");
    location.hash = "#later";
    const refused = {};
    for (const command of ["plugin:window|destroy", "plugin:window|close"]) {
      refused[command] = await bridge.invoke(command).then(() => "done", (e) => e);
    }
    report("holding", { refused, at: location.pathname + location.hash });
"""


@pytest.mark.parametrize("kind", ["Window", "WebviewWindow"])
def test_a_listener_aimed_at_the_window_holds_it_until_it_lets_go(kind, launch, server,
                                                                  display):
    server.serve("/chat", _close_page(f'{{ kind: "{kind}", label: "main" }}', HOLD))
    app = launch()
    window = launch.main_window(app)
    holding = server.wait_for("holding")
    assert holding == {
        "refused": {
            "plugin:window|destroy": "Command plugin:window|destroy not allowed by ACL",
            "plugin:window|close": "Command plugin:window|close not allowed by ACL",
        },
        "at": "/chat/elsewhere#later",
    }

    # As the title bar's close button and wmctrl ask.
    display.run("wmctrl", "-i", "-c", window)
    assert server.wait_for("close-requested") is None
    # The request was told after the shell kept the window: it is still there.
    assert app.running()
    assert "Normal" in display.xprop(window, "WM_STATE")

    _focus(display, window)
    display.run("xdotool", "key", "--clearmodifiers", "alt+F4")
    server.wait_for("close-requested", count=2)
    server.wait_for("let go")
    assert app.running()
    assert "Normal" in display.xprop(window, "WM_STATE")

    display.close_window(window)
    assert app.wait_exit(20) == 0
    assert server.count("close-requested") == 2


# Subscriptions that are not aimed at the window: every window's requests ("Any"),
# the web view's own events, another window's, every label's.
@pytest.mark.parametrize("target", [
    '{ kind: "Any" }',
    '{ kind: "Webview", label: "main" }',
    '{ kind: "Window", label: "settings" }',
    '{ kind: "AnyLabel", label: "main" }',
])
def test_other_listeners_do_not_hold_the_window(target, launch, server, display):
    server.serve("/chat", _close_page(target, 'report("listening", true);'))
    app = launch()
    window = launch.main_window(app)
    server.wait_for("listening")
    display.run("wmctrl", "-i", "-c", window)
    assert app.wait_exit(20) == 0


SECOND_DOCUMENT = page("", "<script>addEventListener('DOMContentLoaded', "
                           "() => report('second document', true));</script>")


# A new document does not inherit the listeners of the one before it, however it
# came: the page's own reload, or a content process that died and was replaced.
@pytest.mark.parametrize("ending", ["reload", "crash"])
def test_the_next_document_no_longer_holds_the_window(ending, launch, server, display):
    server.serve("/chat", _close_page('{ kind: "Window", label: "main" }', """
    onRequest.push(() => location.reload());
    report("listening", true);"""))
    app = launch()
    window = launch.main_window(app)
    server.wait_for("listening")
    server.serve("/chat", SECOND_DOCUMENT)
    if ending == "reload":
        display.run("wmctrl", "-i", "-c", window)  # held; the page reloads itself
        server.wait_for("close-requested")
    else:
        _kill_content_process(app)
    server.wait_for("second document", timeout=30)
    assert app.running()
    display.run("wmctrl", "-i", "-c", window)
    assert app.wait_exit(20) == 0


# Waits until the application answers the expected appearance (the portal answers
# after start-up), then reports every change with the appearance the application
# answers at that moment.
THEME = LISTEN + """
<script>
  const theme = () => bridge.invoke("plugin:probe|theme");
  addEventListener("DOMContentLoaded", async () => {
    await listenAs("bridge://theme-changed", { kind: "Window", label: "main" },
                   async (e) => report("theme-changed", { payload: e.payload, app: await theme() }));
    while (await theme() !== "%s") await new Promise((resolve) => setTimeout(resolve, 50));
    report("initial", await theme());
  });
</script>"""


def _theme_page(expect):
    return page("", THEME % expect)


@pytest.mark.parametrize("version", ["2", "1"])
def test_theme_is_read_from_the_portal(version, launch_probe, server, display, peers):
    portal = peers("portal", "--scheme", "1", *(["--version-1"] if version == "1" else []))
    server.serve("/chat", _theme_page("dark"))
    launch_probe()
    assert server.wait_for("initial") == "dark"
    # Version 1 has no ReadOne; its Read wraps the value once more.
    assert portal.said("call ReadOne" if version == "2" else "call Read")


def test_theme_follows_the_portals_changes(launch_probe, server, display, peers):
    # The portal agrees with GtkSettings at first, so the start-up tells nothing.
    portal = peers("portal", "--scheme", "2")
    server.serve("/chat", _theme_page("light"))
    app = launch_probe()
    assert server.wait_for("initial") == "light"
    portal.wait_line(lambda line: line == "call ReadOne")

    portal.send("set 1")
    assert server.wait_for("theme-changed") == {"payload": "dark", "app": "dark"}
    # Other settings, and the same value again, change nothing: the next event is
    # the next real change.
    portal.send("other")
    portal.send("set 1")
    portal.send("set 2")
    assert server.wait_for("theme-changed", count=2) == {"payload": "light", "app": "light"}
    portal.send("set 1")
    assert server.wait_for("theme-changed", count=3) == {"payload": "dark", "app": "dark"}
    # No preference: GtkSettings decides, and says light here.
    portal.send("set 0")
    assert server.wait_for("theme-changed", count=4) == {"payload": "light", "app": "light"}
    assert app.running()


# With no portal, or one without a preference, GtkSettings (here from an XSETTINGS
# manager) decides, and its changes are told.
@pytest.mark.parametrize("portal", [None, "0"])
def test_theme_from_gtk_settings(portal, launch_probe, server, display, peers):
    settings = peers("xsettings", "Net/ThemeName=Adwaita-dark")
    if portal is not None:
        peers("portal", "--scheme", portal)
    server.serve("/chat", _theme_page("dark"))
    app = launch_probe()
    assert server.wait_for("initial") == "dark"
    settings.send("set Net/ThemeName Adwaita")
    assert server.wait_for("theme-changed") == {"payload": "light", "app": "light"}
    settings.send("set Net/ThemeName Adwaita-dark")
    assert server.wait_for("theme-changed", count=2) == {"payload": "dark", "app": "dark"}
    assert app.running()


def test_a_silent_portal_holds_nothing_up(launch_probe, server, display, peers):
    # The read waits in vain; meanwhile GtkSettings answers and the page loads.
    settings = peers("xsettings", "Net/ThemeName=Adwaita-dark")
    portal = peers("portal", "--silent", "--scheme", "1")
    server.serve("/chat", _theme_page("dark"))
    app = launch_probe()
    assert server.wait_for("initial") == "dark"
    portal.wait_line(lambda line: line == "call ReadOne")
    settings.send("set Net/ThemeName Adwaita")
    assert server.wait_for("theme-changed") == {"payload": "light", "app": "light"}
    # A change the portal sends later still counts.
    portal.send("set 1")
    assert server.wait_for("theme-changed", count=2) == {"payload": "dark", "app": "dark"}
    assert app.running()


SCALE = page("", LISTEN + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    for (const event of ["bridge://scale-change", "bridge://resize"]) {
      await listenAs(event, { kind: "Window", label: "main" }, (e) => report(event, e.payload));
    }
    report("ready", true);
  });
</script>""")


def test_scale_change_tells_the_new_scale_and_size(launch, server, display, peers):
    settings = peers("xsettings", "Gdk/WindowScalingFactor=i:1")
    server.serve("/chat", SCALE)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")
    _, _, width, height = _client_geometry(display, window)

    settings.send("set Gdk/WindowScalingFactor i:2")
    scaled = server.wait_for("bridge://scale-change")
    assert scaled["scaleFactor"] == 2
    # Physical pixels: whole multiples of the scale, whatever size GTK gives the
    # window while it rescales.
    assert scaled["size"]["width"] % 2 == 0 and scaled["size"]["height"] % 2 == 0

    # The window keeps its size in logical pixels, so twice as many physical ones.
    def settled():
        told = _latest(server, "bridge://resize")
        _, _, w, h = _client_geometry(display, window)
        return told == {"width": w, "height": h} == {"width": width * 2, "height": height * 2}
    wait_until(settled, 20, interval=0.2, what="a resize event with the doubled size")
    assert app.running()


DRAG = page("""
<div id='zone' style='position:fixed;inset:0'></div>
<div id='card' draggable='true'
     style='position:fixed;left:20px;top:20px;width:120px;height:60px;background:#8ac'>Karte</div>
<div id='bin' style='position:fixed;left:700px;top:20px;width:200px;height:150px;background:#ca8'>
</div>""", LISTEN + """
<script>
  const log = [];
  addEventListener("DOMContentLoaded", async () => {
    for (const event of ["bridge://drag-enter", "bridge://drag-over", "bridge://drag-drop",
                         "bridge://drag-leave"]) {
      await listenAs(event, { kind: "Webview", label: "main" }, (e) => {
        log.push(e.event.slice("bridge://".length));
        report(e.event, { payload: e.payload, log });
      });
    }
    // The page's own drag and drop, which the shell must leave working: files
    // dropped anywhere, and a card dragged onto the bin.
    const zone = document.getElementById("zone");
    zone.addEventListener("dragenter", (e) => e.preventDefault());
    zone.addEventListener("dragover", (e) => e.preventDefault());
    zone.addEventListener("drop", (e) => {
      e.preventDefault();
      report("page drop", [...e.dataTransfer.types]);
    });
    document.getElementById("card").addEventListener("dragstart",
      (e) => e.dataTransfer.setData("text/plain", "card-42"));
    const bin = document.getElementById("bin");
    bin.addEventListener("dragenter", (e) => { e.preventDefault(); report("bin enter", true); });
    bin.addEventListener("dragover", (e) => e.preventDefault());
    bin.addEventListener("drop", (e) => {
      e.preventDefault();
      e.stopPropagation();
      report("bin drop", e.dataTransfer.getData("text/plain"));
    });
    report("ready", true);
  });
</script>""")


def test_dragged_files_reach_the_page_and_its_own_drag_and_drop(launch, server, display,
                                                                peers, tmp_path):
    files = [tmp_path / "Bài 1.txt", tmp_path / "it's here.md"]
    for f in files:
        f.write_text("Guten Tag")
    source = peers("drag-source", *map(str, files))
    source_window = source.wait_line(lambda line: line.startswith("window ")).split()[1]
    server.serve("/chat", DRAG)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")
    sx, sy, sw, sh = _client_geometry(display, source_window)
    cx, cy, _, _ = _client_geometry(display, window)
    start = (sx + sw // 2, sy + sh // 2)
    paths = [str(f) for f in files]

    def move(x, y):
        display.run("xdotool", "mousemove", str(x), str(y))

    def drag_until(x, y, done, what):
        """Moves on around (x, y) until `done()`: GTK's drags go on with motion."""
        step = [0]

        def moved():
            step[0] += 1
            move(x + step[0] % 5, y)
            return done()
        wait_until(moved, 20, interval=0.1, what=what)

    def drag_to_rest(x, y):
        """Moves the drag to (x, y) in the web view, a pixel further right each try,
        until the page is told the place last moved to; returns that place. A GTK
        source sends no position while it awaits the answer to the one before, so a
        single move can be lost on a busy machine; as positions arrive in order and
        each try is a new place, the one told last is where the drag rests."""
        step = [-1]

        def told():
            step[0] += 1
            place = {"x": x + step[0], "y": y}
            move(cx + place["x"], cy + place["y"])

            def arrived():
                return (_latest(server, "bridge://drag-over") or {}).get("payload") == \
                    {"position": place}
            try:
                return wait_until(arrived, 1, interval=0.05) and place
            except TimeoutError:
                return None
        return wait_until(told, 30, interval=0, what="the drag-over event at its resting place")

    def begin_file_drag(drags):
        move(*start)
        display.run("xdotool", "mousedown", "1")
        drag_until(start[0] + 20, start[1],
                   lambda: sum(line == "drag-begin" for line in source.lines) >= drags,
                   "the drag to begin")

    begin_file_drag(1)
    drag_until(cx + 400, cy + 300, lambda: server.count("bridge://drag-enter") >= 1,
               "the drag to enter the web view")
    assert server.wait_for("bridge://drag-enter")["payload"]["paths"] == paths
    place = drag_to_rest(500, 350)
    display.run("xdotool", "mouseup", "1")
    dropped = server.wait_for("bridge://drag-drop")
    assert dropped["payload"] == {"paths": paths, "position": place}
    # WebKit still handles the drop: the page gets it too (WebKitGTK shows dropped
    # files to pages as a URI list, not as File objects).
    assert "text/uri-list" in server.wait_for("page drop")

    # A drag that leaves again without a drop.
    begin_file_drag(2)
    drag_until(cx + 400, cy + 300, lambda: server.count("bridge://drag-enter") >= 2,
               "the drag to enter the web view again")
    move(*start)
    left = server.wait_for("bridge://drag-leave")
    display.run("xdotool", "mouseup", "1")
    assert left["payload"] is None
    # GTK's leave right before a drop is not a leave: after the drop comes the second
    # drag's enter.
    log = [k for i, k in enumerate(left["log"]) if i == 0 or k != left["log"][i - 1]]
    assert log in (["drag-enter", "drag-over", "drag-drop", "drag-enter", "drag-leave"],
                   ["drag-enter", "drag-over", "drag-drop", "drag-enter", "drag-over",
                    "drag-leave"])

    # The page's own drag of an element, with no files in it: the page's handlers
    # see it through, the shell tells nothing.
    _focus(display, window)
    move(cx + 80, cy + 50)
    display.run("xdotool", "mousedown", "1")
    drag_until(cx + 800, cy + 95, lambda: server.count("bin enter") >= 1,
               "the card to reach the bin")
    display.run("xdotool", "mouseup", "1")
    assert server.wait_for("bin drop") == "card-42"
    assert server.count("bridge://drag-enter") == 2
    assert server.count("page drop") == 1
    assert app.running()
