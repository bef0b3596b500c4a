"""The shell on sway, a Wayland desktop: sway's headless backend, waybar's tray
(its watcher and host) and mako as the notification daemon, all run as an
unprivileged user (sway refuses to run as root) on a bus of the test's own. The
headless backend has no input device, so the clicks come from a virtual pointer
(wlroots' protocol for one); mako's popup is read over D-Bus.

sway brings a window forward only for a program that has had the user's input
(wlroots refuses an activation request whose serial the program was never given),
and does so only with `focus_on_window_activation focus` (its default marks the
window urgent): the tests click into the window first, as a person has."""

import contextlib
import json
import os
import pwd
import select
import shutil
import socket
import subprocess
import tempfile
from pathlib import Path

import dbus
import pytest

from desktops import icons_in, need, registered_items, screen_outside, settled_screen
from harness import build_wayland_client, desktop_env, end_process, page, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_sway]

HERE = Path(__file__).resolve().parent
USER = "nobody"
IDENTIFIER = "app.kelvora.desktop"

WIDTH, HEIGHT, BAR = 1600, 1000, 32
BTN_LEFT, BTN_RIGHT = 0x110, 0x111
SWAY_CONFIG = f"output * resolution {WIDTH}x{HEIGHT}\nfocus_on_window_activation focus\n"
WAYBAR_CONFIG = json.dumps({"layer": "top", "position": "top", "height": BAR,
                            "modules-left": [], "modules-center": [], "modules-right": ["tray"],
                            "tray": {"icon-size": 24, "spacing": 8}})
# mako's popups in a colour of their own, to be found on the screen.
MAKO_CONFIG = "background-color=#00c000\n"
# One plain colour for the whole bar (the packaged style gives the tray its own), so
# that the icons are told from it on the screen.
WAYBAR_STYLE = "* { border: none; } window#waybar, #tray { background: rgb(40, 40, 40); }\n"

CHAT = page("<h1>Kelvora</h1>", """<script>
  addEventListener("load", () => report("loaded", 1));
  addEventListener("mousedown", () => report("pressed", 1));
</script>""")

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
  addEventListener("mousedown", () => report("pressed", 1));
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
        for sub in ("runtime", "config/sway", "config/waybar", "config/mako", "bus"):
            (self.folder / sub).mkdir(parents=True)
        (self.folder / "config/sway/config").write_text(SWAY_CONFIG)
        (self.folder / "config/waybar/config").write_text(WAYBAR_CONFIG)
        (self.folder / "config/waybar/style.css").write_text(WAYBAR_STYLE)
        (self.folder / "config/mako/config").write_text(MAKO_CONFIG)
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
        self.pointer = None
        try:
            self.start("sway", "--config", str(self.folder / "config/sway/config"))
            # sway names its socket itself, in the runtime folder.
            self.socket = wait_until(self._listening, 30, what="sway's socket")
            # The pointer comes before waybar, which then binds it from its start.
            self.pointer = Pointer(self)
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

    def swaymsg(self, *args):
        """sway's answer to `swaymsg ARGS` (its socket, too, is named by sway)."""
        ipc = next(self.runtime.glob("sway-ipc.*.sock"))
        out = subprocess.run([*self.as_user, "swaymsg", "--raw", *args],
                             env={**self.user_env, "SWAYSOCK": str(ipc)},
                             capture_output=True, text=True, timeout=30)
        return json.loads(out.stdout) if out.stdout.strip() else out.stderr

    def pixels(self):
        """The screen as RGB bytes, read from grim's PPM (the `width`/`height` the
        screen helpers of desktops.py expect are this class's)."""
        out = subprocess.run([*self.as_user, "grim", "-t", "ppm", "-"],
                             env={**self.user_env, "WAYLAND_DISPLAY": self.socket},
                             capture_output=True, timeout=30, check=True).stdout
        # "P6\n<width> <height>\n255\n" then the pixels.
        header, rest = out.split(b"\n", 1)[0], out.split(b"\n", 3)
        assert header == b"P6", header
        return rest[3]

    width, height = WIDTH, HEIGHT

    def env(self, extra=None):
        return desktop_env({"DBUS_SESSION_BUS_ADDRESS": self.address, **(extra or {})})

    def close(self):
        if self.pointer is not None:
            self.pointer.close()
        for proc in reversed(self.procs):
            end_process(proc)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Pointer:
    """A pointer on sway's headless backend, which has no input device: a virtual
    one (wlr_pointer.c, built here), moved and clicked a line at a time."""

    def __init__(self, session):
        need("wayland-scanner")
        folder = session.folder / "pointer"
        folder.mkdir()
        binary = build_wayland_client(HERE / "wlr_pointer.c", HERE / "wlr_virtual_pointer.xml",
                                      "wlr-virtual-pointer-client-protocol.h", folder)
        os.chmod(folder, 0o755)
        self.proc = subprocess.Popen(
            [*session.as_user, str(binary)],
            env={**session.user_env, "WAYLAND_DISPLAY": session.socket},
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=session.log, text=True)
        self._expect("ready")

    def _expect(self, word):
        if not select.select([self.proc.stdout], [], [], 30)[0]:
            raise TimeoutError("the virtual pointer did not answer in 30 s")
        line = self.proc.stdout.readline().strip()
        if line != word:
            raise RuntimeError(f"the virtual pointer answered {line!r} (session.log has more)")

    def _send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        self._expect("ok")

    def click(self, x, y, button=BTN_LEFT):
        self._send(f"move {x} {y} {WIDTH} {HEIGHT}")
        self._send(f"click {button}")

    def close(self):
        self.proc.stdin.close()
        end_process(self.proc)


@contextlib.contextmanager
def sway_session(artifacts, screenshot):
    """A Session for the test, with a picture of its screen if the test fails."""
    if os.geteuid() != 0:
        pytest.skip("starts the session as another user: needs root")
    session = Session()
    try:
        yield session
    except BaseException:
        session.screenshot(artifacts / screenshot)
        raise
    finally:
        session.close()


def mako_notifications(bus):
    reply = bus.call_blocking("org.freedesktop.Notifications", "/fr/emersion/Mako",
                              "fr.emersion.Mako", "ListNotifications", "", [])
    return [{str(k): v for k, v in entry.items()} for entry in reply]


def test_sway_waybar_and_mako_show_the_icons_and_notification_and_quit_ends_with_zero(
        launch_without_x, server, artifacts):
    with sway_session(artifacts, "sway-session.png") as session:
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



def shell_window(session):
    """The shell's window in sway's tree: its workspace, whether it shows and has the
    focus, and where it is."""
    def walk(node, workspace):
        if node.get("type") == "workspace":
            workspace = node["name"]
        if node.get("app_id") == IDENTIFIER:
            return {"workspace": workspace, "shown": node["visible"] and node["focused"],
                    "rect": node["rect"]}
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            found = walk(child, workspace)
            if found:
                return found
        return None
    return walk(session.swaymsg("-t", "get_tree"), None)


def use_the_window(session, server):
    """A click into the shell's window, as a person has made before sending it away
    (the page reports it as "pressed")."""
    rect = wait_until(lambda: shell_window(session), 20, what="the window in sway's tree")["rect"]
    session.pointer.click(rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2)
    server.wait_for("pressed")


def send_to_workspace(session, workspace):
    session.swaymsg(f"[app_id={IDENTIFIER}] move to workspace {workspace}")
    wait_until(lambda: not shell_window(session)["shown"], 15,
               what="the window on another workspace")


def comes_back(session):
    wait_until(lambda: shell_window(session)["shown"], 15, what="the window to come back")


def mako_popup(session):
    """The centre of mako's popup on the screen (drawn in MAKO_CONFIG's colour), or None."""
    pixels = session.pixels()
    found = [(i // 3 % WIDTH, i // 3 // WIDTH) for i in range(0, len(pixels), 3)
             if pixels[i:i + 3] == b"\x00\xc0\x00"]
    if len(found) < 100:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def changed_box(before, after, width):
    """The bounding box (x, y, width, height) of the pixels that differ."""
    row = width * 3
    ys = [y for y in range(len(before) // row) if before[y * row:(y + 1) * row] !=
          after[y * row:(y + 1) * row]]
    xs = [x for y in ys for x in range(width) if before[y * row + x * 3:y * row + x * 3 + 3] !=
          after[y * row + x * 3:y * row + x * 3 + 3]]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def test_sway_clicks_on_waybars_icons_bring_the_window_back_and_its_menu_quits(
        launch_without_x, server, artifacts):
    """A left click on the coloured icon and the menu's "Mở Kelvora" bring the window
    back from another workspace; the grey icon's right click leaves the next one
    working; the menu shows its three items and "Thoát" ends with status 0."""
    with sway_session(artifacts, "sway-clicks.png") as session:
        server.serve("/chat", CHAT)
        app = launch_without_x(env=session.shell_env())
        server.wait_for("loaded", timeout=40)
        wait_until(lambda: registered_items(session).count("StatusNotifierItem") >= 2, 30,
                   what="the shell's two icons in waybar's watcher")
        bar = (0, 0, WIDTH, BAR)

        def drawn():
            icons = icons_in(session, bar)
            return icons if sorted(i[2] for i in icons) == [False, True] else None
        icons = wait_until(drawn, 30, interval=0.3, what="a grey and a coloured icon in waybar")
        grey = next(i for i in icons if not i[2])
        coloured = next(i for i in icons if i[2])

        use_the_window(session, server)
        away = iter(range(2, 10))

        def send_away():
            send_to_workspace(session, next(away))

        def back():
            comes_back(session)

        send_away()
        session.pointer.click(coloured[0], coloured[1])
        back()

        def menu():
            before = settled_screen(session, bar)
            session.pointer.click(coloured[0], coloured[1], BTN_RIGHT)
            wait_until(lambda: screen_outside(session, bar) != before, 15, what="waybar's menu")
            # The menu's three items share its height; the box is read once it is drawn.
            after = settled_screen(session, bar)
            # screen_outside drops the bar's rows: the box's rows start below it.
            x, y, w, h = changed_box(before, after, WIDTH)
            return x + w // 2, BAR + y, h

        # The grey icon has no menu: its right click shows nothing of the shell's and
        # the coloured icon's menu still opens after it.
        session.pointer.click(grey[0], grey[1], BTN_RIGHT)
        assert app.running()
        send_away()
        x, top, height = menu()
        session.pointer.click(x, top + height // 6)  # the first item: "Mở Kelvora"
        back()

        x, top, height = menu()
        session.pointer.click(x, top + height * 5 // 6)  # the last item: "Thoát"
        assert app.wait_exit(20) == 0


# mako 1.7 sends an activation token (ActivationToken) before ActionInvoked that sway
# never granted (its log: "Rejecting token commit request: surface doesn't have keyboard
# focus", mako's popup taking no keyboard focus): the window must come back all the same.
def test_sway_a_click_on_makos_popup_brings_the_window_back(launch_without_x, server,
                                                           artifacts):
    with sway_session(artifacts, "sway-mako-click.png") as session:
        server.serve("/chat", NOTIFYING)
        app = launch_without_x(env=session.shell_env())
        assert server.wait_for("sent", timeout=40) == "granted"
        use_the_window(session, server)
        send_to_workspace(session, 2)
        spot = wait_until(lambda: mako_popup(session), 20, interval=0.3, what="mako's popup")
        session.pointer.click(*spot)
        # The click reached mako: it closes the popup.
        bus = dbus.bus.BusConnection(session.address)
        wait_until(lambda: not mako_notifications(bus), 10, what="mako to close the popup")
        comes_back(session)
        assert app.running()
