"""The shell on sway, a Wayland desktop: sway's headless backend, waybar's tray
(its watcher and host) and mako as the notification daemon, all run as an
unprivileged user (sway refuses to run as root) on a bus of the test's own. Headless
pointers cannot click on sway, so the checks read over D-Bus what the panel and
the daemon hold, and choose "Thoát" through the menu as the panel would."""

import json
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

import dbus
import pytest

from desktops import need, registered_items
from harness import desktop_env, end_process, page, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_sway]

USER = "nobody"
IDENTIFIER = "app.kelvora.desktop"

SWAY_CONFIG = "output * resolution 1600x1000\n"
WAYBAR_CONFIG = json.dumps({"layer": "top", "position": "top", "height": 32,
                            "modules-left": [], "modules-center": [], "modules-right": ["tray"],
                            "tray": {"icon-size": 24, "spacing": 8}})

# The bus lets every user in: the session's programs run as the unprivileged user,
# the shell as the test's own.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

NOTIFYING = page("<h1>Kelvora</h1>", """
<script>
  addEventListener("DOMContentLoaded", async () => {
    while (Notification.permission === "default") await new Promise((r) => setTimeout(r, 10));
    new Notification("Bài học mới", { body: "Hôm nay học Dativ" });
    report("sent", Notification.permission);
  });
</script>""")


class Session:
    """A bus, and sway, waybar and mako as `USER`, in a folder that user owns."""

    def __init__(self):
        for program in ("sway", "waybar", "mako", "setpriv"):
            need(program)
        user = pwd.getpwnam(USER)
        self.folder = Path(tempfile.mkdtemp(prefix="kelvora-sway-"))
        os.chmod(self.folder, 0o700)
        self.runtime = self.folder / "runtime"
        for sub in ("runtime", "config/sway", "config/waybar", "bus"):
            (self.folder / sub).mkdir(parents=True)
        (self.folder / "config/sway/config").write_text(SWAY_CONFIG)
        (self.folder / "config/waybar/config").write_text(WAYBAR_CONFIG)
        for path in [self.folder, *self.folder.rglob("*")]:
            os.chown(path, user.pw_uid, user.pw_gid)
        os.chmod(self.runtime, 0o700)
        self.procs = []
        config = self.folder / "bus/bus.conf"
        config.write_text(BUS_CONFIG.format(folder=self.folder / "bus"))
        daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            env=desktop_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(daemon)
        self.address = daemon.stdout.readline().strip()
        self.user_env = desktop_env({
            "HOME": str(self.folder), "USER": USER, "XDG_RUNTIME_DIR": str(self.runtime),
            "XDG_CONFIG_HOME": str(self.folder / "config"),
            "DBUS_SESSION_BUS_ADDRESS": self.address, "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"})
        self.as_user = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}",
                        "--clear-groups"]
        self.log = open(self.folder / "session.log", "ab")
        self.socket = None
        try:
            self.start("sway", "--config", str(self.folder / "config/sway/config"))
            # sway names its socket itself, in the runtime folder.
            self.socket = wait_until(self._listening, 30, what="sway's socket")
            self.start("waybar")
            self.start("mako")
        except Exception:
            self.close()
            raise

    def start(self, *args):
        full = dict(self.user_env)
        if self.socket is not None:
            full["WAYLAND_DISPLAY"] = self.socket
        proc = subprocess.Popen([*self.as_user, *args], env=full, stdin=subprocess.DEVNULL,
                                stdout=self.log, stderr=subprocess.STDOUT,
                                cwd=str(self.folder))
        self.procs.append(proc)
        return proc

    def _listening(self):
        sockets = [p for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        for path in sockets:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect(str(path))
                except OSError:
                    continue
            return path.name
        if self.procs[-1].poll() is not None:
            raise RuntimeError(f"sway ended: {(self.folder / 'session.log').read_text()}")
        return False

    def shell_env(self):
        return {"DISPLAY": None, "GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": self.socket,
                "XDG_RUNTIME_DIR": str(self.runtime), "DBUS_SESSION_BUS_ADDRESS": self.address}

    def screenshot(self, path):
        shot = self.folder / "screen.png"
        subprocess.run([*self.as_user, "grim", str(shot)],
                       env={**self.user_env, "WAYLAND_DISPLAY": self.socket}, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if shot.exists():
            shutil.copyfile(shot, path)

    def env(self, extra=None):
        return desktop_env({"DBUS_SESSION_BUS_ADDRESS": self.address, **(extra or {})})

    def close(self):
        for proc in reversed(self.procs):
            end_process(proc)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def mako_notifications(bus):
    reply = bus.call_blocking("org.freedesktop.Notifications", "/fr/emersion/Mako",
                              "fr.emersion.Mako", "ListNotifications", "", [])
    return [{str(k): v for k, v in entry.items()} for entry in reply]


def test_sway_waybar_and_mako_show_the_icons_and_notification_and_quit_ends_with_zero(
        launch_without_x, server, artifacts):
    if os.geteuid() != 0:
        pytest.skip("starts the session as another user: needs root")
    session = Session()
    try:
        server.serve("/chat", NOTIFYING)
        app = launch_without_x(env=session.shell_env())
        assert server.wait_for("sent", timeout=40) == "granted"
        bus = dbus.bus.BusConnection(session.address)

        # Both icons are registered with waybar's watcher.
        wait_until(lambda: registered_items(session).count("StatusNotifierItem") >= 2, 30,
                   what="the shell's two icons in waybar's watcher")

        # mako holds the notification with the application's name and icon.
        notes = wait_until(lambda: mako_notifications(bus), 20, what="mako's notification")
        note = notes[0]
        assert (note["app-name"], note["summary"], note["body"]) == (
            "Kelvora", "Bài học mới", "Hôm nay học Dativ")
        assert note["app-icon"] == IDENTIFIER
        assert "default" in note["actions"]

        # "Thoát" from the menu icon's dbusmenu, as the panel sends it.
        item = next(name for name in bus.list_names()
                    if name == f"org.kde.StatusNotifierItem-{app.pid}-2")
        _, layout = bus.call_blocking(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                      "iias", [0, -1, []])
        labels = {str(child[1].get("label", "")): int(child[0]) for child in layout[2]}
        assert list(labels)[:1] == ["Mở Kelvora"] and "Thoát" in labels, labels
        bus.call_blocking(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
                          [labels["Thoát"], "clicked", dbus.Int32(0, variant_level=1), 0])
        assert app.wait_exit(20) == 0
    except BaseException:
        session.screenshot(artifacts / "sway-session.png")
        raise
    finally:
        session.close()
