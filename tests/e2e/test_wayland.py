"""The shell on Wayland: weston's headless backend as the compositor, no X display,
and a private session bus with a status-area host and a notification server. One
start of the program shows that the window opens with the page and its bridge, that
tray icons, notifications and deep links work, and that what Wayland keeps from
clients (positions on the desktop) is refused with a clear text, as are global
shortcuts where no desktop portal offers them."""

import os
import shutil
import socket
import subprocess

import pytest

from harness import desktop_env, end_process, page, still_running, wait_until
from test_notifications import NotificationPeer
from test_tray import TrayHost, shell_items

SOCKET = "wayland-kelvora"
# weston's headless backend has no seat, which no desktop session lacks: GTK and
# WebKit's web process complain about it while they start, a fixed number of times
# (14 for the two starts here). Anything else the programs write, and seat
# complaints per frame, event or command, would fail the test.
SEATLESS = ("assertion 'GDK_IS_SEAT (seat)' failed", "assertion 'GDK_IS_DEVICE (device)' failed")
MAX_SEATLESS_LINES = 24
# The title bar GTK draws, in logical pixels; its shadow would add some 50 more.
TITLE_BAR_AT_MOST = 60

NO_POSITIONS = ("runtime error: the window system does not tell windows their place on the "
                "desktop")
NO_POINTER = ("runtime error: the window system does not tell where the pointer is on the "
              "desktop")

# The page listens for deep links, then runs its checks through the bridge and
# reports them at once; the test's notification server and tray host see the rest.
CHECKS = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: value }),
    (error) => ({ err: typeof error === "string" ? error : String(error) }));
  const invoke = (command, args) => settle(internals.invoke(command, args));
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  addEventListener("load", () => report("loaded", [innerWidth, innerHeight]));
  const links = internals.transformCallback((event) => report("link", event.payload));
  const presses = internals.transformCallback((message) => report("press", message));
  (async () => {
    const out = {};
    out.listen = await invoke("plugin:event|listen",
                              { event: "deep-link://new-url", target: { kind: "Any" },
                                handler: links });
    for (const read of ["inner_size", "outer_size", "is_visible", "title", "scale_factor",
                        "inner_position", "outer_position", "cursor_position",
                        "current_monitor", "primary_monitor", "available_monitors"]) {
      out[read] = await invoke(`plugin:window|${read}`);
    }
    out.set_position = await invoke("plugin:window|set_position",
                                     { value: { Physical: { x: 10, y: 20 } } });
    out.register = await invoke("plugin:global-shortcut|register",
                                { shortcuts: ["CommandOrControl+Shift+K"],
                                  handler: `__CHANNEL__:${presses}` });
    out.registered = await invoke("plugin:global-shortcut|is_registered",
                                  { shortcut: "CommandOrControl+Shift+K" });
    while (Notification.permission === "default") await later(10);
    out.permission = Notification.permission;
    out.notify = await invoke("plugin:notification|notify",
                              { options: { title: "Wayland", body: "Bài học trên Wayland" } });
    report("checks", out);
  })();
</script>""")


class Weston:
    """weston with its headless backend, in a private runtime folder."""

    def __init__(self, folder):
        self.runtime = folder / "runtime"
        self.runtime.mkdir(mode=0o700, parents=True)
        os.chmod(self.runtime, 0o700)  # whatever the umask left
        self.log_path = folder / "weston.log"
        env = desktop_env({"XDG_RUNTIME_DIR": str(self.runtime)})
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                 "--width=1600", "--height=1000", "--idle-time=0", "--no-config"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_until(self._listening, 30, what="weston's socket")
        except Exception:
            self.close()
            raise

    def _listening(self):
        still_running(self.proc, "weston", self.log_path)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(str(self.runtime / SOCKET))
            except OSError:
                return False
        return True

    def env(self):
        return {"DISPLAY": None, "GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": SOCKET,
                "XDG_RUNTIME_DIR": str(self.runtime)}

    def close(self):
        end_process(self.proc)


@pytest.fixture
def weston(tmp_path):
    if shutil.which("weston") is None:
        pytest.skip("weston is not installed (scripts/deps.sh installs it)")
    compositor = Weston(tmp_path / "weston")
    yield compositor
    compositor.close()


def test_the_shell_works_under_a_wayland_compositor(launch_without_x, server, weston,
                                                    private_bus, peers):
    host = TrayHost(private_bus)
    peers.append(host)
    notifications = NotificationPeer(private_bus, "--capabilities", "body")
    peers.append(notifications)
    server.serve("/chat", CHECKS)
    env = {**weston.env(), "DBUS_SESSION_BUS_ADDRESS": private_bus.address}
    app = launch_without_x(env=env)

    # The window is up: the page loaded in it at the window's size, and the bridge
    # answers the page's commands.
    width, height = server.wait_for("loaded")
    checks = server.wait_for("checks")
    assert checks["listen"].keys() == {"ok"}, checks["listen"]
    scale = checks["scale_factor"]["ok"]
    assert scale >= 1
    assert checks["inner_size"] == {"ok": {"width": 1280 * scale, "height": 860 * scale}}
    assert (width, height) == (1280, 860)
    # The window draws its own title bar here; its shadow is no part of the window.
    outer = checks["outer_size"]["ok"]
    assert outer["width"] == 1280 * scale
    assert 860 * scale < outer["height"] <= (860 + TITLE_BAR_AT_MOST) * scale
    assert checks["is_visible"] == {"ok": True}
    # The compositor tells which monitor shows the window: weston's one headless
    # output, which is also the first and so the primary one.
    monitors = checks["available_monitors"]["ok"]
    assert len(monitors) == 1, monitors
    assert monitors[0]["size"] == {"width": 1600 * scale, "height": 1000 * scale}
    assert checks["current_monitor"] == {"ok": monitors[0]}
    assert checks["primary_monitor"] == {"ok": monitors[0]}
    assert checks["title"] == {"ok": "Kelvora - Học tiếng Đức"}

    # What Wayland keeps from clients is refused in words, and a page may not move the
    # window on any window system.
    assert checks["inner_position"] == {"err": NO_POSITIONS}
    assert checks["outer_position"] == {"err": NO_POSITIONS}
    assert checks["cursor_position"] == {"err": NO_POINTER}
    assert checks["set_position"] == {
        "err": "Command plugin:window|set_position not allowed by ACL"}
    # Without a desktop portal on the bus there is no way to global shortcuts.
    assert checks["register"] == {
        "err": "Unable to register hotkey: no desktop portal is running (Wayland desktops "
               "give global shortcuts through xdg-desktop-portal)"}
    assert checks["registered"] == {"ok": False}

    # Notifications reach the server on the bus.
    assert checks["permission"] == "granted"
    assert checks["notify"] == {"ok": None}
    sent = notifications.notified("Wayland")
    assert sent["body"] == "Bài học trên Wayland"

    # Both status-area items register with the host and answer it.
    declared, menu_icon = shell_items(host, app)
    assert host.properties(declared)["Title"] == "Kelvora"
    assert host.properties(menu_icon)["Status"] == "Active"

    # A second start hands its link to the running page and ends.
    second = launch_without_x(env=env, args=["kelvora://lesson/wayland"])
    assert second.wait_exit(20) == 0
    assert server.wait_for("link") == ["kelvora://lesson/wayland"]
    assert app.running()
    # The refused shortcut's channel was closed, with nothing on it before.
    assert server.wait_for("press") == {"end": True, "index": 0}
    assert server.count("press") == 1

    # Standard error (and output) of both starts stay quiet: no warning per frame,
    # event or command.
    app.stop()
    lines = [line for line in app.log_path.read_text(errors="replace").splitlines()
             if line.strip()]
    seatless = [line for line in lines if "Gdk-CRITICAL" in line and line.endswith(SEATLESS)]
    assert [line for line in lines if line not in seatless] == []
    assert len(seatless) <= MAX_SEATLESS_LINES, "\n".join(seatless)
