"""Global shortcuts: the page claims key combinations from the whole X desktop and
hears each press and release on its channel while another window has the focus;
what another program holds already, bad input and an attacker's calls are refused
without harm."""

import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

from harness import end_process, page, wait_until
from x_server_clock import ServerClock

GRABBER = Path(__file__).with_name("x_key_grabber.py")

# A page the test drives: it runs the n-th command once the test serves it at
# /cmd/<n> and reports the answer as `answer<n>`. `"handler": true` becomes a new
# channel; its messages are reported as `ch<k>#<i>`. The command "reload" reloads
# the page.
REMOTE = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  let channels = 0;
  function channel() {
    const name = `ch${++channels}`;
    let seen = 0;
    const id = internals.transformCallback((message) => report(`${name}#${++seen}`, message));
    return `__CHANNEL__:${id}`;
  }
  async function command(n) {
    for (;;) {
      const response = await fetch(`/cmd/${n}`, { cache: "no-store" });
      if (response.ok) return response.json();
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
  (async () => {
    report("ready", true);
    // Commands carry on where the page was before a reload.
    for (let n = Number(sessionStorage.getItem("sent") || 0) + 1; ; n++) {
      const { cmd, args } = await command(n);
      sessionStorage.setItem("sent", n);
      if (cmd === "reload") {
        location.reload();
        return;
      }
      if (args && args.handler === true) args.handler = channel();
      try {
        report(`answer${n}`, { ok: await internals.invoke(cmd, args) });
      } catch (error) {
        report(`answer${n}`, { err: String(error) });
      }
    }
  })();
</script>""")

CTRL_SHIFT_K = {"shortcut": "shift+control+KeyK", "id": 34078749}
F7 = {"shortcut": "F7", "id": 166}
MEDIA_PLAY_PAUSE = {"shortcut": "MediaPlayPause", "id": 131}
MEDIA_PLAY = {"shortcut": "MediaPlay", "id": 207}
UNKNOWN_KEY = ('Couldn\'t recognize "{}" as a valid key for hotkey, if you feel like it should '
               'be, please report this to https://kelvora.app/desktop/issues')


class Remote:
    def __init__(self, server):
        self.server = server
        self.sent = 0

    def __call__(self, cmd, **args):
        self.sent += 1
        self.server.serve(f"/cmd/{self.sent}",
                          ("application/json", json.dumps({"cmd": cmd, "args": args})))
        return self.server.wait_for(f"answer{self.sent}")

    def reload(self):
        self.sent += 1
        count = self.server.count("ready")
        self.server.serve(f"/cmd/{self.sent}",
                          ("application/json", json.dumps({"cmd": "reload", "args": {}})))
        self.server.wait_for("ready", count=count + 1)

    def events(self, channel, start, count):
        return [self.server.wait_for(f"ch{channel}#{i}")
                for i in range(start, start + count)]


class Grabber:
    """Another X client holding one combination until closed."""

    def __init__(self, display, keysym, mods):
        self.proc = subprocess.Popen(
            [sys.executable, str(GRABBER), keysym, str(mods)], env=display.child_env(),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.result = self.proc.stdout.readline().strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


@pytest.fixture
def grabbers(display):
    started = []

    def start(keysym, mods=0):
        grabber = Grabber(display, keysym, mods)
        started.append(grabber)
        return grabber
    yield start
    for grabber in started:
        end_process(grabber.proc)


@pytest.fixture
def other_window(display):
    """A window of another program, given the input focus."""
    proc = subprocess.Popen(["xmessage", "-name", "kelvora-other", "-geometry", "+900+600",
                             "Cửa sổ khác"],
                            env=display.child_env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

    def find():
        out = display.run("xdotool", "search", "--onlyvisible", "--classname", "kelvora-other",
                          check=False).stdout.split()
        return out[0] if out else None
    window = wait_until(find, 20, interval=0.2, what="the xmessage window")
    yield lambda: _focus(display, window)
    end_process(proc)


def _focus(display, window):
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the other window to have the focus")


def _lock_state(display, name):
    return re.search(rf"{name}:\s+on", display.run("xset", "q").stdout) is not None


def _set_lock(display, name, keysym, on):
    if _lock_state(display, name) != on:
        display.run("xdotool", "key", keysym)
    wait_until(lambda: _lock_state(display, name) == on, 10, what=f"{name} {on}")


def _start(launch, server):
    server.serve("/chat", REMOTE)
    app = launch()
    launch.main_window(app)
    server.wait_for("ready")
    return app, Remote(server)


def _message(value, state, index):
    return {"message": {**value, "state": state}, "index": index}


def test_shortcuts_reach_the_page_while_another_window_has_the_focus(
        launch, server, display, other_window):
    app, remote = _start(launch, server)
    answer = remote("plugin:global-shortcut|register",
                    shortcuts=["CommandOrControl+Shift+K", "F7", "MediaPlayPause"], handler=True)
    assert answer == {"ok": None}
    other_window()

    index = 0

    def expect(value, keys):
        nonlocal index
        display.run("xdotool", "key", keys)
        got = remote.events(1, index + 1, 2)
        assert got == [_message(value, "Pressed", index), _message(value, "Released", index + 1)]
        index += 2

    expect(CTRL_SHIFT_K, "ctrl+shift+k")
    for name, keysym in (("Num Lock", "Num_Lock"), ("Caps Lock", "Caps_Lock")):
        _set_lock(display, name, keysym, True)
        expect(CTRL_SHIFT_K, "ctrl+shift+k")
        _set_lock(display, name, keysym, False)
    expect(F7, "F7")
    expect(MEDIA_PLAY_PAUSE, "XF86AudioPlay")

    # Held down long enough for the server to repeat the key: one pair.
    display.run("xset", "r", "rate", "20", "100")
    clock = ServerClock(display.name)
    try:
        down_at = clock.now()
        display.run("xdotool", "keydown", "F7")
        assert remote.events(1, index + 1, 1) == [_message(F7, "Pressed", index)]
        wait_until(lambda: clock.now() > down_at + 200, 10, what="a few key repeats")
        display.run("xdotool", "keyup", "F7")
    finally:
        clock.close()
        display.run("xset", "r", "rate", "660", "25")
    assert remote.events(1, index + 2, 1) == [_message(F7, "Released", index + 1)]
    index += 2
    expect(CTRL_SHIFT_K, "ctrl+shift+k")  # nothing came between the pair and this

    # Other combinations of the same keys are not claimed.
    display.run("xdotool", "key", "k", "ctrl+k", "shift+F7", "alt+ctrl+shift+k")
    expect(F7, "F7")
    assert server.count(f"ch1#{index + 1}") == 0
    assert app.running()


def test_texts_refusals_and_bad_input(launch, server, display):
    app, remote = _start(launch, server)
    cases = [
        (("plugin:global-shortcut|unregister_all", {}),
         "Command plugin:global-shortcut|unregister_all not allowed by ACL"),
        (("plugin:global-shortcut|register_all", {"shortcuts": ["F7"], "handler": True}),
         "Command plugin:global-shortcut|register_all not allowed by ACL"),
        (("plugin:global-shortcut|register", {"shortcuts": "Ctrl+A", "handler": True}),
         "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+A\", "
         "expected a sequence"),
        (("plugin:global-shortcut|register", {"shortcuts": ["Ctrl+A"], "handler": "x"}),
         "invalid args `handler` for command `register`: invalid channel value `x`, expected a "
         "string in the `__CHANNEL__:ID` format"),
        (("plugin:global-shortcut|register", {"shortcuts": ["F7", "Ctrl+Foo"], "handler": True}),
         UNKNOWN_KEY.format("Foo")),
        (("plugin:global-shortcut|register", {"shortcuts": [""], "handler": True}),
         UNKNOWN_KEY.format("")),
        (("plugin:global-shortcut|register", {"shortcuts": ["F13"], "handler": True}),
         "Unable to register hotkey: Unknown scancode for F13"),
        (("plugin:global-shortcut|is_registered", {"shortcut": "Ctrl++A"}),
         "Found empty token while parsing hotkey: Ctrl++A"),
    ]
    for (cmd, args), error in cases:
        assert remote(cmd, **args) == {"err": error}, cmd
    assert remote("plugin:global-shortcut|is_registered", shortcut="F7") == {"ok": False}

    # 10,000 strings, one bad at the end: nothing registered.
    many = [f"Ctrl+Alt+F{i % 12 + 1}" for i in range(10000)] + ["Ctrl+" + "X" * 5000]
    answer = remote("plugin:global-shortcut|register", shortcuts=many, handler=True)
    assert answer["err"].startswith('Couldn\'t recognize "XXXX')
    assert remote("plugin:global-shortcut|is_registered", shortcut="Ctrl+Alt+F1") == {"ok": False}

    assert remote("plugin:global-shortcut|register", shortcuts=["ctrl+shift+k"],
                  handler=True) == {"ok": None}
    duplicate = remote("plugin:global-shortcut|register",
                       shortcuts=["F8", "CommandOrControl+Shift+K"], handler=True)
    assert duplicate == {"err": "HotKey already registered: HotKey { mods: Modifiers(CONTROL | "
                                "SHIFT), key: KeyK, id: 34078749 }"}
    assert remote("plugin:global-shortcut|is_registered", shortcut="F8") == {"ok": True}
    assert app.running()


def test_a_key_another_program_holds_is_refused_and_the_rest_works(
        launch, server, display, grabbers, other_window):
    app, remote = _start(launch, server)
    holder = grabbers("j", 0x4)  # ControlMask
    assert holder.result == "grabbed"
    answer = remote("plugin:global-shortcut|register",
                    shortcuts=["F7", "CommandOrControl+J", "F9"], handler=True)
    assert answer == {"err": "Unable to register hotkey: XGrabKey failed for KeyJ"}
    assert remote("plugin:global-shortcut|is_registered", shortcut="F7") == {"ok": True}
    assert remote("plugin:global-shortcut|is_registered", shortcut="Ctrl+J") == {"ok": False}
    assert remote("plugin:global-shortcut|is_registered", shortcut="F9") == {"ok": False}
    # Nothing of Ctrl+J was kept: once the other program lets go, anyone may take it,
    # and F9 was never claimed.
    holder.close()
    assert grabbers("j", 0x4).result == "grabbed"
    assert grabbers("F9", 0).result == "grabbed"

    other_window()
    display.run("xdotool", "key", "F7")
    assert remote.events(1, 1, 2) == [_message(F7, "Pressed", 0), _message(F7, "Released", 1)]
    assert app.running()


def test_unregister_ends_the_channel_and_gives_the_key_back(
        launch, server, display, grabbers, other_window):
    app, remote = _start(launch, server)
    assert remote("plugin:global-shortcut|register",
                  shortcuts=["CommandOrControl+Shift+K", "F7"], handler=True) == {"ok": None}
    assert remote("plugin:global-shortcut|register",
                  shortcuts=["MediaPlay"], handler=True) == {"ok": None}
    # Our grab is real, for every lock state.
    for mods in (0x5, 0x5 | 0x10, 0x5 | 0x2):
        assert grabbers("k", mods).result == "refused 10", mods  # BadAccess

    assert remote("plugin:global-shortcut|unregister",
                  shortcuts=["ctrl+shift+k", "F12"]) == {"ok": None}
    assert remote("plugin:global-shortcut|is_registered",
                  shortcut="CommandOrControl+Shift+K") == {"ok": False}
    assert grabbers("k", 0x5).result == "grabbed"

    other_window()
    # F7 still holds the channel open; the unregistered combination is not ours.
    display.run("xdotool", "key", "ctrl+shift+k", "F7")
    assert remote.events(1, 1, 2) == [_message(F7, "Pressed", 0), _message(F7, "Released", 1)]

    assert remote("plugin:global-shortcut|unregister", shortcuts=["F7"]) == {"ok": None}
    assert remote.events(1, 3, 1) == [{"end": True, "index": 2}]
    # MediaPlay shares the play key's grab with nobody now, and still works.
    display.run("xdotool", "key", "F7", "XF86AudioPlay")
    assert remote.events(2, 1, 2) == [_message(MEDIA_PLAY, "Pressed", 0),
                                      _message(MEDIA_PLAY, "Released", 1)]
    assert server.count("ch1#4") == 0
    assert app.running()


def test_two_shortcuts_on_one_key_share_its_grab(launch, server, display, grabbers, other_window):
    app, remote = _start(launch, server)
    assert remote("plugin:global-shortcut|register",
                  shortcuts=["MediaPlayPause", "MediaPlay"], handler=True) == {"ok": None}
    other_window()
    display.run("xdotool", "key", "XF86AudioPlay")
    events = remote.events(1, 1, 4)
    assert sorted((e["message"]["shortcut"], e["message"]["state"]) for e in events) == [
        ("MediaPlay", "Pressed"), ("MediaPlay", "Released"),
        ("MediaPlayPause", "Pressed"), ("MediaPlayPause", "Released")]
    assert [e["index"] for e in events] == [0, 1, 2, 3]

    assert remote("plugin:global-shortcut|unregister",
                  shortcuts=["MediaPlayPause"]) == {"ok": None}
    assert grabbers("XF86AudioPlay", 0).result == "refused 10"  # still held for MediaPlay
    assert remote("plugin:global-shortcut|unregister", shortcuts=["MediaPlay"]) == {"ok": None}
    assert remote.events(1, 5, 1) == [{"end": True, "index": 4}]
    assert grabbers("XF86AudioPlay", 0).result == "grabbed"
    assert app.running()


CYCLES = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  (async () => {
    const failures = [];
    for (let i = 0; i < 10000 && failures.length < 3; i++) {
      const handler = `__CHANNEL__:${internals.transformCallback(() => {})}`;
      try {
        await internals.invoke("plugin:global-shortcut|register",
                               { shortcuts: ["Ctrl+Shift+K", "F7"], handler });
        await internals.invoke("plugin:global-shortcut|unregister",
                               { shortcuts: ["F7", "Ctrl+Shift+K"] });
      } catch (error) {
        failures.push(String(error));
      }
    }
    const left = await internals.invoke("plugin:global-shortcut|is_registered",
                                        { shortcut: "F7" });
    report("cycles", { failures, left });
  })();
</script>""")


def test_many_cycles_leave_nothing_behind(launch, server, display, grabbers):
    server.serve("/chat", CYCLES)
    app = launch()
    assert server.wait_for("cycles", timeout=600) == {"failures": [], "left": False}
    assert grabbers("k", 0x5).result == "grabbed"
    assert grabbers("F7", 0).result == "grabbed"
    assert app.running()


def test_a_new_keyboard_map_is_grabbed_again(launch, server, display, grabbers, other_window):
    app, remote = _start(launch, server)
    assert remote("plugin:global-shortcut|register", shortcuts=["F8"], handler=True) == {"ok": None}
    original = {code: display.run("xmodmap", "-pke").stdout.split(f"keycode {code:3d} = ")[1]
                .splitlines()[0] for code in (74, 191)}
    try:
        # F8 moves from its own key to another one.
        display.run("xmodmap", "-e", "keycode 74 = F20", "-e", "keycode 191 = F8")

        def held_by_us():
            grabber = grabbers("F8", 0)  # takes the key F8 sits on now
            grabber.close()  # a successful try must not hold the key against us
            return grabber.result == "refused 10"
        wait_until(held_by_us, 20, interval=0.2, what="F8 to be grabbed on its new key")
        # The old key gives F20 now, which is nobody's.
        assert grabbers("F20", 0).result == "grabbed"
        other_window()
        display.run("xdotool", "key", "F8")
        assert remote.events(1, 1, 2) == [_message({"shortcut": "F8", "id": 167}, "Pressed", 0),
                                          _message({"shortcut": "F8", "id": 167}, "Released", 1)]
    finally:
        display.run("xmodmap", "-e", f"keycode 74 = {original[74]}",
                    "-e", f"keycode 191 = {original[191]}")
    assert app.running()


def test_registrations_outlive_a_reload(launch, server, display, other_window):
    app, remote = _start(launch, server)
    assert remote("plugin:global-shortcut|register", shortcuts=["F7"], handler=True) == {"ok": None}
    remote.reload()
    assert remote("plugin:global-shortcut|is_registered", shortcut="F7") == {"ok": True}
    # Presses go to the old page's channel, which the new page does not have.
    other_window()
    display.run("xdotool", "key", "F7")
    refused = remote("plugin:global-shortcut|register", shortcuts=["F7"], handler=True)
    assert refused == {"err": "HotKey already registered: HotKey { mods: Modifiers(0x0), key: F7, "
                              "id: 166 }"}
    # What docs/linux.md asks of a reloaded page: unregister, then register again.
    assert remote("plugin:global-shortcut|unregister", shortcuts=["F7"]) == {"ok": None}
    assert remote("plugin:global-shortcut|register", shortcuts=["F7"], handler=True) == {"ok": None}
    display.run("xdotool", "key", "F7")
    assert remote.events(2, 1, 2) == [_message(F7, "Pressed", 0), _message(F7, "Released", 1)]
    assert app.running()


CTRL_A = {"shortcut": "control+KeyA", "id": 524307}


def test_a_shortcut_used_while_another_is_held_is_released(
        launch, server, display, other_window):
    app, remote = _start(launch, server)
    assert remote("plugin:global-shortcut|register", shortcuts=["F7", "F8", "Ctrl+A"],
                  handler=True) == {"ok": None}
    other_window()

    def states(start, count):
        return [(e["message"]["shortcut"], e["message"]["state"])
                for e in remote.events(1, start, count)]

    # The first key goes up before the second: the second's release still counts,
    # and the next uses of the second key are whole pairs.
    display.run("xdotool", "keydown", "F7", "keydown", "F8", "keyup", "F7", "keyup", "F8")
    display.run("xdotool", "key", "F8", "F8")
    assert states(1, 8) == [("F7", "Pressed"), ("F8", "Pressed"), ("F7", "Released"),
                            ("F8", "Released")] + [("F8", "Pressed"), ("F8", "Released")] * 2

    display.run("xdotool", "keydown", "F7", "keydown", "ctrl+a", "keyup", "F7",
                "keyup", "ctrl+a")
    display.run("xdotool", "key", "ctrl+a")
    assert states(9, 6) == [("F7", "Pressed"), ("control+KeyA", "Pressed"), ("F7", "Released"),
                            ("control+KeyA", "Released"), ("control+KeyA", "Pressed"),
                            ("control+KeyA", "Released")]
    assert remote.events(1, 14, 1)[0] == _message(CTRL_A, "Released", 13)
    # Nothing stray came in between: the next events are the next use's.
    display.run("xdotool", "key", "F7")
    assert remote.events(1, 15, 2) == [_message(F7, "Pressed", 14), _message(F7, "Released", 15)]
    assert app.running()
