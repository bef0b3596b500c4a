"""The page's notifications on the notification daemons Debian ships, each on a
private bus of the test's own: what reaches the daemon, its popup with the
application's icon, and the click a person makes on it bringing the minimised
window back (dunst: test_notifications.py)."""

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


def button_in(display, box):
    """The centre of what a popup draws in its lower part (where xfce4-notifyd puts
    its action buttons, below the icon and the text), or None."""
    pixels = display.pixels()
    x0, y0, w, h = box
    background = pixels[(y0 + 2) * display.width * 3 + (x0 + 2) * 3:][:3]
    found = []
    for y in range(y0 + h * 60 // 100, y0 + h - 2):
        for x in range(x0 + 2, x0 + w - 2):
            i = (y * display.width + x) * 3
            if max(abs(a - b) for a, b in zip(pixels[i:i + 3], background)) > 24:
                found.append((x, y))
    if len(found) < 40:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def xfce4_notifyd():
    return [need("/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd")]


def notification_daemon():
    return [need("/usr/lib/notification-daemon/notification-daemon")]


# Each daemon, and where a person clicks to be taken back to the application.
DAEMONS = {
    # 0.7.3 sends "default" only from the action's button, drawn for a labelled action.
    "xfce4-notifyd": (xfce4_notifyd, button_in),
    # A click anywhere on the popup; it draws no button for the default action.
    "notification-daemon": (notification_daemon, lambda display, box: (
        box[0] + box[2] // 2, box[1] + box[3] // 2)),
}


@pytest.mark.parametrize("name", DAEMONS)
def test_the_daemon_shows_the_notification_and_its_click_brings_the_window_back(
        name, launch, server, display, private_bus, tmp_path, artifacts, request):
    command, where = DAEMONS[name]
    # The daemon finds the application's icon where the package installs it.
    data = tmp_path / "daemon-data"
    (data / "icons/hicolor/32x32/apps").mkdir(parents=True)
    (data / "icons/hicolor/32x32/apps" / f"{IDENTIFIER}.png").write_bytes(ICON.read_bytes())
    daemon = subprocess.Popen(
        command(), env=private_bus.env({
            "DISPLAY": display.name, "HOME": str(tmp_path), "XDG_DATA_HOME": str(data),
            "XDG_CONFIG_HOME": str(tmp_path / "daemon-config")}),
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

        minimise(display, window)
        spot = wait_until(lambda: where(display, box), 5, interval=0.2,
                          what=f"where to click on {name}'s popup")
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
