"""The page's notifications on the notification daemons Debian ships, each on a
private bus of the test's own: what reaches the daemon, its popup with the
application's icon, the buttons it draws (read as assistive technologies read
them), and the click a person makes on it bringing the minimised window back
(dunst: test_notifications.py)."""

import json
import subprocess
import threading
from pathlib import Path

import pytest

from desktops import click, minimise, need, restored, window_geometry
from harness import end_process, page, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_notifications]

HERE = Path(__file__).resolve().parent
ICON = HERE.parent.parent / "icons" / "32x32.png"
IDENTIFIER = "app.kelvora.desktop"

NOTIFYING = page("", """
<script>
  addEventListener("DOMContentLoaded", async () => {
    while (Notification.permission === "default") await new Promise((r) => setTimeout(r, 10));
    new Notification("Bài học mới", { body: "Hôm nay học Akkusativ" });
    report("sent", Notification.permission);
  });
</script>""")


class Monitor:
    """dbus-monitor on the test's bus, keeping what it prints about Notify calls."""

    def __init__(self, bus):
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--address", bus.address,
             "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def text(self):
        return "\n".join(self.lines)

    def close(self):
        end_process(self.proc)


def popup_has_colour(display, box):
    pixels = display.pixels()
    x0, y0, w, h = box
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            i = (y * display.width + x) * 3
            r, g, b = pixels[i:i + 3]
            if max(r, g, b) - min(r, g, b) > 60:
                return True
    return False


# The accessible objects of the program with the pid given, as JSON lines of
# [role, name, [x, y, width, height] on the screen or null].
ACCESSIBLE_TREE = """
import json, sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def walk(node, depth):
    component = node.get_component_iface()
    box = component.get_extents(Atspi.CoordType.SCREEN) if component else None
    print(json.dumps([node.get_role_name(), node.get_name() or "",
                      box and [box.x, box.y, box.width, box.height]]))
    for i in range(node.get_child_count() if depth < 40 else 0):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1)

desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        walk(app, 0)
"""


def accessible_tree(bus, a11y, pid):
    out = subprocess.run(["/usr/bin/python3", "-c", ACCESSIBLE_TREE, str(pid)],
                         env=bus.env({"AT_SPI_BUS_ADDRESS": a11y}), capture_output=True,
                         text=True, timeout=30)
    return [json.loads(line) for line in out.stdout.splitlines()]


def xfce4_notifyd():
    return [need("/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd")]


def notification_daemon():
    return [need("/usr/lib/notification-daemon/notification-daemon")]


# Each daemon, and whether it draws a button for the labelled default action, which
# is then where a person clicks to be taken back to the application.
DAEMONS = {
    # 0.7.3 sends "default" only from the action's button, drawn for a labelled action.
    "xfce4-notifyd": (xfce4_notifyd, True),
    # A click anywhere on the popup; it draws no button for the default action.
    "notification-daemon": (notification_daemon, False),
}


@pytest.mark.parametrize("name", DAEMONS)
def test_the_daemon_shows_the_notification_and_its_click_brings_the_window_back(
        name, launch, server, display, accessibility_bus, tmp_path, artifacts):
    private_bus, a11y = accessibility_bus
    command, draws_button = DAEMONS[name]
    # The daemon finds the application's icon where the package installs it.
    data = tmp_path / "daemon-data"
    (data / "icons/hicolor/32x32/apps").mkdir(parents=True)
    (data / "icons/hicolor/32x32/apps" / f"{IDENTIFIER}.png").write_bytes(ICON.read_bytes())
    daemon = subprocess.Popen(
        command(), env=private_bus.env({
            "DISPLAY": display.name, "HOME": str(tmp_path), "XDG_DATA_HOME": str(data),
            "XDG_CONFIG_HOME": str(tmp_path / "daemon-config"),
            # The daemon's widgets are read by assistive technologies' means.
            "NO_AT_BRIDGE": None, "AT_SPI_BUS_ADDRESS": a11y}),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    monitor = Monitor(private_bus)
    try:
        server.serve("/chat", NOTIFYING)
        app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
        window = launch.main_window(app)
        assert server.wait_for("sent") == "granted"

        def popup():
            found = display.run("xdotool", "search", "--onlyvisible", "--pid",
                                str(daemon.pid), check=False).stdout.split()
            found = [w for w in found if "_NET_WM_WINDOW_TYPE_NOTIFICATION" in
                     display.xprop(w, "_NET_WM_WINDOW_TYPE")]
            return window_geometry(display, found[0]) if found else None
        box = wait_until(popup, 20, interval=0.2, what=f"{name} to show a popup")

        # What reached the daemon: the application's name and icon, the page's texts.
        text = wait_until(lambda: "Bài học mới" in monitor.text() and monitor.text(), 10,
                          what="the Notify call")
        for expected in ('string "Kelvora"', f'string "{IDENTIFIER}"', 'string "Bài học mới"',
                         'string "Hôm nay học Akkusativ"'):
            assert expected in text, text
        # The popup draws the coloured application icon.
        wait_until(lambda: popup_has_colour(display, box), 10, what="the icon in the popup")

        # The popup as its widgets: the texts, and a button for "Mở Kelvora" only where
        # the daemon draws one.
        def popup_widgets():
            tree = accessible_tree(private_bus, a11y, daemon.pid)
            return tree if any(n == "Hôm nay học Akkusativ" for _, n, _ in tree) else None
        tree = wait_until(popup_widgets, 20, interval=0.3,
                          what=f"{name}'s popup among the accessible widgets")
        buttons = [(n, b) for role, n, b in tree if role == "push button" and n == "Mở Kelvora"]
        assert len(buttons) == (1 if draws_button else 0), tree

        minimise(display, window)
        if draws_button:
            x, y, w, h = buttons[0][1]
            spot = (x + w // 2, y + h // 2)
        else:
            spot = (box[0] + box[2] // 2, box[1] + box[3] // 2)
        click(display, *spot)
        restored(display, window)
        assert app.running()
    except BaseException:
        # The popup goes with the daemon: the picture is taken while it is there.
        display.screenshot(artifacts / f"{name}-popup.png")
        raise
    finally:
        monitor.close()
        end_process(daemon)
