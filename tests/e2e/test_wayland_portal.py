"""Global shortcuts on Wayland through the real xdg-desktop-portal frontend: the
shell runs natively under weston's headless backend, the frontend runs on the
test's private bus, and a small GlobalShortcuts backend (shortcuts_backend.py,
found through a .portal file in XDG_DESKTOP_PORTAL_DIR) stands in for the desktop's
shortcut dialog and emits the presses."""

import json
import os
import subprocess
import threading
from pathlib import Path

import pytest

from harness import end_process, name_owned, page, still_running, wait_until
from test_wayland import weston  # noqa: F401  (a fixture)

HERE = Path(__file__).resolve().parent
FRONTEND = "/usr/libexec/xdg-desktop-portal"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.kelvoratest"
DESKTOP = "kelvoratest"

CTRL_SHIFT_K = {"shortcut": "shift+control+KeyK", "id": 34078749}
F7 = {"shortcut": "F7", "id": 166}
ALT_F9 = 65704
ALT_F10 = 65705

# The page registers two shortcuts and reports every message of their channel. After
# the first release it gives F7 up and asks for Alt+F9, which the desktop leaves
# unbound, and Alt+F10, which the user declines.
CHECKS = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: value }),
    (error) => ({ err: typeof error === "string" ? error : String(error) }));
  const invoke = (command, args) => settle(internals.invoke(command, args));
  let released = false;
  const on_press = async (message) => {
    report("press", message);
    if (released || !message.message || message.message.state !== "Released") return;
    released = true;
    const out = {};
    out.unregister = await invoke("plugin:global-shortcut|unregister", { shortcuts: ["F7"] });
    out.f7 = await invoke("plugin:global-shortcut|is_registered", { shortcut: "F7" });
    out.alt_f9 = await invoke("plugin:global-shortcut|register",
                              { shortcuts: ["Alt+F9"], handler: `__CHANNEL__:${others}` });
    out.alt_f9_held = await invoke("plugin:global-shortcut|is_registered", { shortcut: "Alt+F9" });
    out.alt_f10 = await invoke("plugin:global-shortcut|register",
                               { shortcuts: ["Alt+F10"], handler: `__CHANNEL__:${others}` });
    report("changed", out);
  };
  const others = internals.transformCallback((message) => report("other", message));
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Until a portal is on the bus the shell has no way to global shortcuts; the page
  // tries again until one is, each try on a channel of its own.
  let won = -1;
  const attempt_channel = (attempt) => internals.transformCallback((message) => {
    if (attempt === won) on_press(message);
  });
  (async () => {
    const out = {};
    for (let attempt = 0; ; attempt++) {
      out.register = await invoke("plugin:global-shortcut|register",
                                  { shortcuts: ["CommandOrControl+Shift+K", "F7"],
                                    handler: `__CHANNEL__:${attempt_channel(attempt)}` });
      if (attempt === 0) report("first_try", out.register);
      if ("ok" in out.register) {
        won = attempt;
        break;
      }
      await later(100);
    }
    out.registered = await invoke("plugin:global-shortcut|is_registered",
                                  { shortcut: "CommandOrControl+Shift+K" });
    report("registered", out);
  })();
</script>""")


class Backend:
    """shortcuts_backend.py on the test's bus; every line it writes is kept."""

    def __init__(self, bus):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "shortcuts_backend.py"), BACKEND_NAME],
            env=bus.env({"PYTHONUNBUFFERED": "1"}), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.records = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait_for(lambda r: "ready" in r, what="the backend's name")

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.records.append(json.loads(line))
                self.cond.notify_all()

    def wait_for(self, predicate, timeout=30, what="a record", count=1):
        def found():
            hits = [r for r in self.records if predicate(r)]
            return hits[count - 1] if len(hits) >= count else None

        with self.cond:
            hit = self.cond.wait_for(found, timeout)
            if hit is None:
                raise TimeoutError(f"no {what} within {timeout}s; got {self.records}")
            return hit

    def calls(self, method):
        with self.cond:
            return [r for r in self.records if r.get("call") == method]

    def send(self, command, reply):
        before = len([r for r in self.records if reply(r)])
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        self.wait_for(reply, count=before + 1, what=f"the answer to {command}")

    def emit(self, signal, session, shortcut_id):
        self.send({"emit": signal, "session": session, "id": shortcut_id},
                  lambda r: r.get("emitted") == signal and r.get("id") == shortcut_id)

    def close(self):
        end_process(self.proc)


class Frontend:
    """The real xdg-desktop-portal on the test's bus, with only our backend to use;
    started by `start`."""

    def __init__(self, bus, folder):
        portals = folder / "portals"
        portals.mkdir(parents=True)
        (portals / "kelvoratest.portal").write_text(
            "[portal]\n"
            f"DBusName={BACKEND_NAME}\n"
            "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts\n"
            f"UseIn={DESKTOP}\n")
        self.log_path = folder / "xdg-desktop-portal.log"
        self.env = {k: v for k, v in bus.env().items()
                    if not k.startswith(("XDG_", "WAYLAND_")) and k != "DISPLAY"}
        self.env.update({"XDG_DESKTOP_PORTAL_DIR": str(portals), "XDG_CURRENT_DESKTOP": DESKTOP,
                         "XDG_RUNTIME_DIR": str(folder)})
        self.bus = bus
        self.proc = None

    def start(self):
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([FRONTEND, "--verbose"], env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT)
        try:
            wait_until(self._owns_name, 30, what="xdg-desktop-portal on the bus")
        except Exception:
            self.close()
            raise

    def _owns_name(self):
        still_running(self.proc, "xdg-desktop-portal", self.log_path)
        return name_owned(self.bus, "org.freedesktop.portal.Desktop")

    def close(self):
        if self.proc is None:
            return
        end_process(self.proc)
        wait_until(lambda: not name_owned(self.bus, "org.freedesktop.portal.Desktop"), 30,
                   what="the portal's name to go")


@pytest.fixture
def frontend(tmp_path, private_bus):
    if not os.path.exists(FRONTEND):
        pytest.skip("xdg-desktop-portal is not installed (scripts/deps.sh installs it)")
    backend = Backend(private_bus)
    portal = Frontend(private_bus, tmp_path / "portal")
    yield backend, portal
    portal.close()
    backend.close()


def _message(value, state, index):
    return {"message": {**value, "state": state}, "index": index}


def _bound(call):
    return {sid: info for sid, info in call["shortcuts"]}


def test_portal_shortcuts_reach_the_page_on_wayland(launch_without_x, server, weston,  # noqa: F811
                                                   private_bus, frontend):
    backend, portal = frontend
    # Bound through the portal: Alt+F9 never is, and a bind with Alt+F10 is declined.
    backend.send({"leave_out": "F9"}, lambda r: r.get("ok") == "leave_out")
    backend.send({"refuse": "F10"}, lambda r: r.get("ok") == "refuse")
    server.serve("/chat", CHECKS)
    env = {**weston.env(), "DBUS_SESSION_BUS_ADDRESS": private_bus.address}
    app = launch_without_x(env=env)
    assert server.wait_for("first_try") == {
        "err": "Unable to register hotkey: no desktop portal is running (Wayland desktops give "
               "global shortcuts through xdg-desktop-portal)"}
    portal.start()

    assert server.wait_for("registered") == {"register": {"ok": None}, "registered": {"ok": True}}
    created = backend.calls("CreateSession")
    assert len(created) == 1, created
    session = created[0]["session"]
    bind = backend.calls("BindShortcuts")
    assert len(bind) == 1, bind
    assert bind[0]["session"] == session
    # Each shortcut with a description for the desktop's list and its accelerator as
    # the trigger the page asked for.
    k_id, f7_id = f"kelvora-{CTRL_SHIFT_K['id']}", f"kelvora-{F7['id']}"
    assert _bound(bind[0]) == {
        k_id: {"description": "Phím tắt của Kelvora: shift+control+KeyK",
               "preferred_trigger": "CTRL+SHIFT+k"},
        f7_id: {"description": "Phím tắt của Kelvora: F7", "preferred_trigger": "F7"}}

    # Where KDE Plasma 5.27 reads them from: the same list in CreateSession's options.
    assert {sid: info for sid, info in created[0]["options"]["shortcuts"]} == _bound(bind[0])

    # The desktop's presses and releases are the page's messages, as with key grabs.
    backend.emit("Activated", session, k_id)
    assert server.wait_for("press") == _message(CTRL_SHIFT_K, "Pressed", 0)
    backend.emit("Deactivated", session, k_id)
    assert server.wait_for("press", 2) == _message(CTRL_SHIFT_K, "Released", 1)

    # Giving F7 up binds what remains; a shortcut the desktop leaves unbound is
    # refused in the usual form and stays unregistered.
    changed = server.wait_for("changed")
    assert changed["unregister"] == {"ok": None}
    assert changed["f7"] == {"ok": False}
    assert changed["alt_f9"] == {
        "err": "Unable to register hotkey: the desktop refused to bind the shortcut alt+F9"}
    assert changed["alt_f9_held"] == {"ok": False}
    assert changed["alt_f10"] == {
        "err": "Unable to register hotkey: the shortcut was not allowed (the request was "
               "cancelled)"}
    binds = backend.calls("BindShortcuts")
    assert [sorted(_bound(b))[1:] for b in binds[1:]] == [[], [f"kelvora-{ALT_F9}"],
                                                          [f"kelvora-{ALT_F10}"]]
    assert all(sorted(_bound(b))[0] == k_id for b in binds[1:])
    assert all(b["session"] == session for b in binds)

    # F7's press no longer reaches the page; the next message is K's.
    backend.emit("Activated", session, f7_id)
    backend.emit("Activated", session, k_id)
    backend.emit("Deactivated", session, k_id)
    assert server.wait_for("press", 4) == _message(CTRL_SHIFT_K, "Released", 3)
    assert server.wait_for("press", 3) == _message(CTRL_SHIFT_K, "Pressed", 2)
    # Both refused calls ended their channel, with nothing on it before.
    assert server.wait_for("other") == {"end": True, "index": 0}
    assert server.wait_for("other", 2) == {"end": True, "index": 0}

    # The portal goes away in the middle of a hold: the hold ends. When a portal is
    # back, what the page holds is bound again in a new session and works.
    backend.emit("Activated", session, k_id)
    assert server.wait_for("press", 5) == _message(CTRL_SHIFT_K, "Pressed", 4)
    portal.close()
    assert server.wait_for("press", 6) == _message(CTRL_SHIFT_K, "Released", 5)
    portal.start()
    created = backend.wait_for(lambda r: r.get("call") == "CreateSession", count=2,
                               what="a new session")
    rebound = backend.wait_for(lambda r: r.get("call") == "BindShortcuts"
                               and r["session"] == created["session"], what="the bind again")
    assert sorted(_bound(rebound)) == [k_id]
    backend.emit("Activated", created["session"], k_id)
    backend.emit("Deactivated", created["session"], k_id)
    assert server.wait_for("press", 8) == _message(CTRL_SHIFT_K, "Released", 7)
    assert server.wait_for("press", 7) == _message(CTRL_SHIFT_K, "Pressed", 6)

    app.stop()
    # This frontend has no host registry: the shell's Register call is refused as an
    # unknown method, which the shell passes over without a word.
    assert "desktop portal" not in app.log_path.read_text(errors="replace")
