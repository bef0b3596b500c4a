"""Notifications from the chat page to the desktop's notification server, over a
private session bus of each test's own: a small server written for the tests
(notification_server.py) that records what it gets, and dunst, a real one. The bus
has no service files, so no server is ever started on demand."""

import json
import math
import subprocess
import threading
from pathlib import Path

import pytest

from harness import end_process, page, wait_until

HERE = Path(__file__).resolve().parent
PRODUCT = "Kelvora"
IDENTIFIER = "app.kelvora.desktop"
FLOOD_REFUSAL = ("notification refused: a page may show 10 notifications at once, "
                 "then 1 per second")

class NotificationPeer:
    """notification_server.py on the test's bus; every line it writes is kept."""

    def __init__(self, bus, *args):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "notification_server.py"), *args],
            env=bus.env({"PYTHONUNBUFFERED": "1"}), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.records = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        first = self.wait_for(lambda r: "ready" in r or "taken" in r, what="the server to start")
        if "taken" in first:
            self.close()
            pytest.fail(f"the notification server cannot start: {first['taken']}")
        self.unique_name = first["ready"]

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.records.append(json.loads(line))
                self.cond.notify_all()

    def wait_for(self, predicate, timeout=30, what="a record"):
        with self.cond:
            found = self.cond.wait_for(
                lambda: next((r for r in self.records if predicate(r)), None), timeout)
            if found is None:
                raise TimeoutError(f"no {what} within {timeout}s; got {self.records}")
            return next(r for r in self.records if predicate(r))

    def notified(self, summary, timeout=30):
        return self.wait_for(lambda r: r.get("call") == "Notify" and r["summary"] == summary,
                             timeout, what=f"Notify {summary!r}")

    def calls(self, method):
        with self.cond:
            return [r for r in self.records if r.get("call") == method]

    def send(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def close(self):
        end_process(self.proc)


def start_app(launch, bus):
    return launch(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})


# A page-side helper shared by the pages below.
HELPERS = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
  const notify = (options) => settle(internals.invoke("plugin:notification|notify", { options }));
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Waits until the test serves `path` (its signal to go on).
  async function released(path) {
    while ((await fetch(path)).status !== 200) await later(50);
  }
  async function granted() {
    while (Notification.permission === "default") await later(10);
    return Notification.permission;
  }
</script>
"""

FRIENDLY = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const out = { atStart: Notification.permission };
    out.permission = await granted();
    out.request = await Notification.requestPermission();
    try {
      Notification.permission = "denied";
      out.assign = "no error";
    } catch (error) {
      out.assign = error.message;
    }
    out.after = Notification.permission;
    out.enumerable = Object.keys(Notification).includes("permission");
    out.constructed = Object.keys(new Notification("Bài học mới", { body: "Hôm nay: Akkusativ" }));
    out.notify = await notify({ title: "Lịch học", body: "Thứ Hai, 18:00",
                                sound: "NSUserNotificationDefaultSoundName" });
    out.isGranted = await settle(internals.invoke("plugin:notification|is_permission_granted"));
    out.state = await settle(internals.invoke("plugin:notification|permission_state"));
    out.bad = await notify({ schedule: { every: { interval: "fortnight", count: 1 } } });

    // WebKit's own notifications, from a frame without the shell's scripts.
    const frame = document.createElement("iframe");
    document.body.append(frame);
    const Native = frame.contentWindow.Notification;
    out.nativeRequest = await Native.requestPermission();
    out.nativePermission = Native.permission;
    try { new Native("webkit-own", { body: "not through the shell" }); } catch (error) {}

    // Without `new` and without a title: the page's object is sent, then frozen.
    const options = { body: "Chỉ có nội dung" };
    Notification(undefined, options);
    await later(0);
    out.frozen = Object.isFrozen(options);
    report("checks", out);
  });
</script>""")


def test_page_notifications_reach_the_server_as_plain_text(launch, server, private_bus, peers):
    peer = NotificationPeer(private_bus, "--capabilities", "actions,body,sound")
    peers.append(peer)
    server.serve("/chat", FRIENDLY)
    app = start_app(launch, private_bus)
    checks = server.wait_for("checks")

    assert checks["atStart"] == "default"
    assert checks["permission"] == checks["request"] == checks["after"] == "granted"
    assert checks["assign"] == "Readonly property"
    assert checks["enumerable"] is True
    assert checks["constructed"] == []
    assert checks["notify"] == {"ok": True, "value": None}
    assert checks["isGranted"] == {"ok": True, "value": True}
    assert checks["state"] == {"ok": False, "error": "Command permission_state not found"}
    assert checks["bad"] == {"ok": False, "error": "invalid args `options` for command `notify`: "
                                                   "unknown every kind 'fortnight'"}
    # WebKit's own permission stays refused: every notification goes through the shell.
    assert checks["nativeRequest"] == "denied"
    assert checks["nativePermission"] != "granted"
    assert checks["frozen"] is True

    first = peer.notified("Bài học mới")
    assert {k: first[k] for k in ("app_name", "replaces_id", "app_icon", "body", "actions",
                                  "hints", "expire_timeout")} == {
        "app_name": PRODUCT, "replaces_id": 0, "app_icon": IDENTIFIER,
        "body": "Hôm nay: Akkusativ", "actions": ["default", "Mở Kelvora"],
        "hints": {"desktop-entry": IDENTIFIER, "suppress-sound": True}, "expire_timeout": -1}
    second = peer.notified("Lịch học")
    assert second["body"] == "Thứ Hai, 18:00"
    assert second["hints"] == {"desktop-entry": IDENTIFIER, "sound-name": "message-new-instant"}
    untitled = peer.notified(PRODUCT)
    assert untitled["body"] == "Chỉ có nội dung"

    assert all(r["sender"] == first["sender"] for r in peer.calls("Notify"))
    assert [r["summary"] for r in peer.calls("Notify")] == ["Bài học mới", "Lịch học", PRODUCT]
    assert len(peer.calls("GetCapabilities")) == 1
    assert app.running()


ATTACKER = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const started = performance.now();
    const title = "\\u0000\\u001b[2J<b>Tiêu đề</b>\\r\\n" + "A".repeat(1000000);
    const body = "<b>đậm</b> <a href=\\"https://evil.example\\">nhấn</a> & " +
                 "<img src=\\"file:///etc/passwd\\"/>\\u0007\\r\\nx" + "B".repeat(10000);
    const first = await notify({ title, body, icon: "/etc/passwd",
                                 attachments: [{ id: "a", url: "file:///etc/shadow" }] });
    const flood = await Promise.all(
      Array.from({ length: 60 }, (_, i) => notify({ title: `spam ${i}` })));
    const elapsed = performance.now() - started;
    report("flood", { first, elapsed,
                      accepted: flood.filter((r) => r.ok).length,
                      errors: [...new Set(flood.filter((r) => !r.ok).map((r) => r.error))] });
    // Once the bucket lets one through again: everything before it has been sent.
    let marker;
    do {
      marker = await notify({ title: "marker" });
      if (!marker.ok) await later(100);
    } while (!marker.ok);
  });
</script>""")


def test_an_attacking_page_is_held_to_the_bounds(launch, server, private_bus, peers):
    peer = NotificationPeer(private_bus, "--capabilities", "actions,body,body-markup,sound")
    peers.append(peer)
    server.serve("/chat", ATTACKER)
    start_app(launch, private_bus)
    flood = server.wait_for("flood")
    assert flood["first"] == {"ok": True, "value": None}
    assert flood["errors"] == [FLOOD_REFUSAL]
    # Ten at once, then one per second of the run: never more.
    assert 9 <= flood["accepted"] <= 9 + math.floor(flood["elapsed"] / 1000)
    peer.notified("marker")

    notes = peer.calls("Notify")
    spam = [r for r in notes if r["summary"].startswith("spam ")]
    assert len(spam) == flood["accepted"]
    assert len(notes) == flood["accepted"] + 2

    first = notes[0]
    # Controls gone, cut at 256 characters; a summary is plain text to every server.
    assert first["summary"] == ("[2J<b>Tiêu đề</b>\n" + "A" * 1000000)[:256]
    # The body cut at 4,096 characters, then escaped for a server that reads markup.
    text = ("<b>đậm</b> <a href=\"https://evil.example\">nhấn</a> & "
            "<img src=\"file:///etc/passwd\"/>\nx" + "B" * 10000)[:4096]
    assert first["body"] == text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    # Nothing names a file of the page's choosing.
    assert first["app_icon"] == IDENTIFIER
    assert set(first["hints"]) == {"desktop-entry", "suppress-sound"}


WITHOUT_SERVER = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const out = { notify: [] };
    for (let i = 0; i < 3; i++) out.notify.push(await notify({ title: `không máy chủ ${i}` }));
    out.request = await settle(internals.invoke("plugin:notification|request_permission"));
    out.isGranted = await settle(internals.invoke("plugin:notification|is_permission_granted"));
    out.permission = await granted();
    report("without", out);
    await released("/go");
    report("with", await notify({ title: "máy chủ đã đến" }));
  });
</script>""")


def test_without_a_server_commands_answer_and_a_later_server_is_used(launch, server,
                                                                    private_bus, peers):
    server.serve("/chat", WITHOUT_SERVER)
    app = start_app(launch, private_bus)
    without = server.wait_for("without")
    assert without["notify"] == [{"ok": True, "value": None}] * 3
    assert without["request"] == {"ok": True, "value": "granted"}
    assert without["isGranted"] == {"ok": True, "value": True}
    assert without["permission"] == "granted"

    peer = NotificationPeer(private_bus)
    peers.append(peer)
    server.serve("/go", "go")
    assert server.wait_for("with") == {"ok": True, "value": None}
    peer.notified("máy chủ đã đến")
    # What had no server was dropped, not kept for the next one.
    assert [r["summary"] for r in peer.calls("Notify")] == ["máy chủ đã đến"]
    assert app.running()
    assert app.output() == ""


HANGING = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const started = performance.now();
    const answers = await Promise.all([
      ...Array.from({ length: 5 }, (_, i) => notify({ title: `treo ${i}` })),
      settle(internals.invoke("plugin:notification|request_permission")),
      settle(internals.invoke("plugin:notification|is_permission_granted")),
      settle(internals.invoke("plugin:app|version")),
    ]);
    report("hung", { answers, elapsed: performance.now() - started });
    await released("/go");
    report("after", await notify({ title: "sau khi treo" }));
  });
</script>""")


def test_a_server_that_never_answers_holds_up_nothing(launch, server, private_bus, peers):
    peer = NotificationPeer(private_bus, "--hang")
    peers.append(peer)
    server.serve("/chat", HANGING)
    app = start_app(launch, private_bus)
    hung = server.wait_for("hung")
    assert [a["ok"] for a in hung["answers"]] == [True] * 8
    assert [a["value"] for a in hung["answers"][:7]] == [None] * 5 + ["granted", True]
    # Answered while the shell's own question to the server was still open: nothing
    # waited for the server, which would have taken the 3 s call timeout.
    assert hung["elapsed"] < 3000
    peer.wait_for(lambda r: r.get("call") == "GetCapabilities", what="the capability question")

    # Once the server answers again, later notifications reach it.
    peer.send({"answer": True})
    server.serve("/go", "go")
    assert server.wait_for("after") == {"ok": True, "value": None}
    peer.notified("sau khi treo")
    assert app.running()


ONE = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    report("sent", await notify({ title: "Nhấn vào đây", body: "để mở lại cửa sổ" }));
  });
</script>""")


def _minimise(display, window):
    display.run("xdotool", "windowminimize", "--sync", window)
    wait_until(lambda: "Iconic" in display.xprop(window, "WM_STATE"), 10,
               what="the window to be minimised")


def test_a_click_on_the_notification_brings_the_window_back(launch, server, display,
                                                            private_bus, peers):
    peer = NotificationPeer(private_bus)
    peers.append(peer)
    server.serve("/chat", ONE)
    app = start_app(launch, private_bus)
    window = launch.main_window(app)
    assert server.wait_for("sent") == {"ok": True, "value": None}
    note = peer.notified("Nhấn vào đây")
    _minimise(display, window)

    peer.send({"emit": "ActionInvoked", "id": note["id"], "action": "default"})
    wait_until(lambda: "Normal" in display.xprop(window, "WM_STATE"), 15,
               what="the window to come back")
    assert app.running()


SCHEDULED = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const date = new Date(Date.now() + 2000);
    const out = { date: date.getTime() };
    out.dated = await notify({ title: "đúng giờ", schedule: { at: { date: date.toISOString() } } });
    out.past = await notify({ title: "đã qua",
                              schedule: { at: { date: "2020-01-01T07:00:00+07:00" } } });
    out.far = await notify({ title: "năm sau", schedule: { at: {
      date: new Date(Date.now() + 365 * 86400000).toISOString(), repeating: true } } });
    out.every = await notify({ title: "mỗi ngày",
                               schedule: { every: { interval: "day", count: 1 } } });
    report("scheduled", out);
  });
</script>""")


def test_an_at_schedule_arrives_at_its_date(launch, server, display, private_bus, peers):
    peer = NotificationPeer(private_bus)
    peers.append(peer)
    server.serve("/chat", SCHEDULED)
    app = start_app(launch, private_bus)
    window = launch.main_window(app)
    scheduled = server.wait_for("scheduled")
    assert all(scheduled[k] == {"ok": True, "value": None} for k in ("dated", "past", "far", "every"))

    # The passed date and the repeating form are shown at once; the date waits.
    peer.notified("đã qua")
    peer.notified("mỗi ngày")
    dated = peer.notified("đúng giờ")
    assert dated["time"] * 1000 >= scheduled["date"]

    # A notification still waiting for its date ends with the process.
    display.close_window(window)
    assert app.wait_exit(20) == 0
    assert "năm sau" not in [r["summary"] for r in peer.calls("Notify")]


def _dunst(display, bus, home):
    proc = subprocess.Popen(["dunst"], env=bus.env({"DISPLAY": display.name, "HOME": str(home)}),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc


def _dunstctl(display, bus, *args):
    return subprocess.run(["dunstctl", *args], env=bus.env({"DISPLAY": display.name}),
                          capture_output=True, text=True, timeout=30)


def _history(display, bus):
    """What dunst keeps of closed notifications, newest first, as plain values."""
    data = json.loads(_dunstctl(display, bus, "history").stdout)["data"][0]
    return [{key: field["data"] for key, field in entry.items()} for entry in data]


DUNST_PAGE = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    new Notification("Bài học mới", { body: "<b>Hôm nay</b>: Akkusativ & Dativ" });
    report("sent", await granted());
  });
</script>""")


@pytest.mark.desktop
@pytest.mark.desktop_notifications
def test_dunst_shows_the_notification_and_its_click_brings_the_window_back(
        launch, server, display, private_bus, home):
    dunst = _dunst(display, private_bus, home)
    try:
        wait_until(lambda: _dunstctl(display, private_bus, "count").returncode == 0, 20,
                   what="dunst on the bus")
        server.serve("/chat", DUNST_PAGE)
        app = start_app(launch, private_bus)
        window = launch.main_window(app)
        assert server.wait_for("sent") == "granted"

        def displayed():
            out = _dunstctl(display, private_bus, "count", "displayed").stdout.strip()
            return out.isdigit() and int(out) >= 1
        wait_until(displayed, 20, what="dunst to show the notification")

        _minimise(display, window)
        # dunst's default action for the notification on top: the user's click.
        assert _dunstctl(display, private_bus, "action", "0").returncode == 0
        wait_until(lambda: "Normal" in display.xprop(window, "WM_STATE"), 15,
                   what="the window to come back")

        _dunstctl(display, private_bus, "close-all")
        history = wait_until(lambda: _history(display, private_bus), 10, what="dunst's history")
        note = history[0]
        assert note["appname"] == PRODUCT
        assert note["summary"] == "Bài học mới"
        # dunst reads markup in the body: the shell's escaping keeps the page's text.
        assert note["body"] == "&lt;b&gt;Hôm nay&lt;/b&gt;: Akkusativ &amp; Dativ"
        assert note["message"] == ("<b>Bài học mới</b>\n"
                                   "&lt;b&gt;Hôm nay&lt;/b&gt;: Akkusativ &amp; Dativ")
        assert note["default_action_name"] == "default"
        assert app.running()
    finally:
        end_process(dunst)
