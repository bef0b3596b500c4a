"""Global shortcuts on a real KDE chain: kwin_wayland with its virtual backend as the
compositor (it owns org.kde.kglobalaccel itself), xdg-desktop-portal-kde behind the
real xdg-desktop-portal frontend, and the shell natively on Wayland. The keys are
injected through KWin's fake-input protocol (kwin_fake_key.c, built here with
wayland-scanner from plasma-wayland-protocols), so they take the whole way a
user's key press takes. A notification click's activation token is seen going to
KWin's xdg-activation in the shell's Wayland protocol log (WAYLAND_DEBUG)."""

import os
import shutil
import socket
import subprocess
from pathlib import Path

import pytest

from harness import (build_wayland_client, end_process, name_owned, page, still_running,
                     wait_until)
from test_notifications import NotificationPeer
from test_tray import ITEM, ITEM_PATH, TrayHost, shell_items

HERE = Path(__file__).resolve().parent
KWIN = "/usr/bin/kwin_wayland"
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
FRONTEND = "/usr/libexec/xdg-desktop-portal"
FAKE_INPUT_XML = "/usr/share/plasma-wayland-protocols/fake-input.xml"
SOCKET = "wayland-kelvora-kwin"
KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_K = 29, 42, 37

CTRL_SHIFT_K = {"shortcut": "shift+control+KeyK", "id": 34078749}

CHECKS = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    while (Notification.permission === "default") await later(10);
    await internals.invoke("plugin:notification|notify",
                           { options: { title: "KDE", body: "Nhấn vào đây" } });
    report("notified", true);
  })();
  const presses = internals.transformCallback((message) => report("press", message));
  internals.invoke("plugin:global-shortcut|register",
                   { shortcuts: ["CommandOrControl+Shift+K"], handler: `__CHANNEL__:${presses}` })
    .then((value) => report("registered", { ok: value }),
          (error) => report("registered", { err: String(error) }));
</script>""")


def _missing():
    for path in (KWIN, PORTAL_KDE, FRONTEND, FAKE_INPUT_XML):
        if not os.path.exists(path):
            return path
    for tool in ("wayland-scanner", "cc", "gdbus"):
        if shutil.which(tool) is None:
            return tool
    return None


class KdeSession:
    """KWin, the KDE portal backend and the portal frontend on one private bus."""

    def __init__(self, folder, bus):
        self.folder = folder
        self.runtime = folder / "runtime"
        self.runtime.mkdir(mode=0o700, parents=True)
        os.chmod(self.runtime, 0o700)
        self.procs = []
        self.bus = bus
        # /usr/bin's copy carries a file capability, which a container refuses to run.
        kwin = folder / "kwin_wayland"
        shutil.copy(KWIN, kwin)
        self.fake_key = build_wayland_client(HERE / "kwin_fake_key.c", FAKE_INPUT_XML,
                                             "fake-input-client-protocol.h", folder)
        env = {k: v for k, v in bus.env().items()
               if not k.startswith(("XDG_", "WAYLAND_", "QT_")) and k != "DISPLAY"}
        env.update({"XDG_RUNTIME_DIR": str(self.runtime), "XDG_CURRENT_DESKTOP": "KDE",
                    "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1", "HOME": str(folder)})
        self.env = env
        self._start("kwin", [str(kwin), "--virtual", "--no-lockscreen", f"--socket={SOCKET}",
                             "--width=1280", "--height=960"], env)
        wait_until(lambda: self._alive() and (self.runtime / SOCKET).exists(), 60,
                   what="kwin_wayland's socket")
        wait_until(lambda: self._alive() and name_owned(bus, "org.kde.kglobalaccel"), 60,
                   what="kglobalaccel in KWin")
        wayland = {**env, "WAYLAND_DISPLAY": SOCKET, "QT_QPA_PLATFORM": "wayland"}
        self._start("xdg-desktop-portal-kde", [PORTAL_KDE], wayland)
        wait_until(lambda: self._alive() and
                   name_owned(bus, "org.freedesktop.impl.portal.desktop.kde"), 60,
                   what="xdg-desktop-portal-kde on the bus")
        self._start("xdg-desktop-portal", [FRONTEND], env)
        wait_until(lambda: self._alive() and name_owned(bus, "org.freedesktop.portal.Desktop"),
                   60, what="xdg-desktop-portal on the bus")

    def _start(self, name, argv, env):
        log = open(self.folder / f"{name}.log", "wb")
        self.procs.append((name, subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                                  stdout=log, stderr=subprocess.STDOUT), log))

    def _alive(self):
        for name, proc, _ in self.procs:
            still_running(proc, name, self.folder / f"{name}.log")
        return True

    def shell_env(self):
        return {"DISPLAY": None, "GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": SOCKET,
                "WAYLAND_DEBUG": "client",
                "XDG_RUNTIME_DIR": str(self.runtime), "XDG_CURRENT_DESKTOP": "KDE",
                "DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def press(self, *codes):
        env = {**self.env, "WAYLAND_DISPLAY": SOCKET}
        subprocess.run([str(self.fake_key), *map(str, codes)], env=env, check=True, timeout=30)

    def close(self):
        for _, proc, log in reversed(self.procs):
            end_process(proc)
            log.close()


@pytest.fixture
def kde(tmp_path, private_bus):
    missing = _missing()
    if missing is not None:
        pytest.skip(f"{missing} is not installed (kwin-wayland, xdg-desktop-portal-kde, "
                    "qtwayland5, plasma-wayland-protocols, libwayland-bin, libwayland-dev)")
    session = KdeSession(tmp_path / "kde", private_bus)
    yield session
    session.close()


def _message(value, state, index):
    return {"message": {**value, "state": state}, "index": index}


def test_a_key_press_reaches_the_page_through_kwin_and_the_kde_portal(
        launch_without_x, server, kde, private_bus, peers):
    notifications = NotificationPeer(private_bus)
    peers.append(notifications)
    host = TrayHost(private_bus)
    peers.append(host)
    server.serve("/chat", CHECKS)
    app = launch_without_x(env=kde.shell_env())
    assert server.wait_for("registered", timeout=60) == {"ok": None}
    # The shortcut is KWin's now: the key reaches it whichever window has the focus.
    kde.press(KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_K)
    assert server.wait_for("press", timeout=30) == _message(CTRL_SHIFT_K, "Pressed", 0)
    assert server.wait_for("press", 2, timeout=30) == _message(CTRL_SHIFT_K, "Released", 1)

    # A click on a notification raises the window with the token the server sent with
    # it: the shell hands that token to KWin's xdg-activation.
    assert server.wait_for("notified") is True
    note = notifications.notified("KDE")
    # The server reads one command per wake-up: each is sent when the last is done.
    notifications.send({"emit": "ActivationToken", "id": note["id"], "token": "kelvora-click-1"})
    notifications.wait_for(lambda r: r.get("emitted") == "ActivationToken")
    notifications.send({"emit": "ActionInvoked", "id": note["id"], "action": "default"})
    raised_with(app, "kelvora-click-1")

    # So does a left click on the tray's menu icon, with the token the panel hands
    # over first, and a second start, with the token its launcher gave it.
    _, menu_icon = shell_items(host, app)
    host.value(menu_icon, ITEM_PATH, ITEM, "ProvideXdgActivationToken", "(s)",
               ("kelvora-tray-1",))
    host.value(menu_icon, ITEM_PATH, ITEM, "Activate", "(ii)", (10, 10))
    raised_with(app, "kelvora-tray-1")
    second = launch_without_x(env={**kde.shell_env(), "WAYLAND_DEBUG": None,
                                   "XDG_ACTIVATION_TOKEN": "kelvora-second-1"})
    assert second.wait_exit(30) == 0
    raised_with(app, "kelvora-second-1")
    app.stop()


def raised_with(app, token):
    wait_until(lambda: 'xdg_activation_v1@' in (log := app.log_path.read_text(errors="replace"))
               and f'.activate("{token}", wl_surface@' in log, 30,
               what=f"the window raised with the token {token}")
