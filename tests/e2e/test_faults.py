"""The shell when the desktop around it fails: notification servers that are missing,
silent or vanish, no session bus, dying WebKit processes, a lost X server, a burst of
second starts, an unwritable home and full disks. The app keeps running (or, without
a display, ends cleanly), the window keeps answering and the user is told where it
matters.

Each test logs the longest gap the page saw between two of its frames and the slowest
command round trip during the fault: the shell's main loop serves both, so they bound
how long it stalled. They are figures for the report, never pass conditions."""

import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness import Display, descendants, end_process, page, wait_until
from harness import PrivateBus
from test_notifications import NotificationPeer
from test_web_view import _click_retry, _shell_page_shown

# Measures the page while the test runs: the longest gap between two animation
# frames (a stretch without any counts too), the longest gap of a 10 ms timer, and
# command round trips one after the other, the slowest of them; sent to the test
# every 300 ms as "pulse" and cleared.
PULSE = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
  async function released(path) {
    while ((await fetch(path)).status !== 200) await later(50);
  }
  const cleared = () => ({ gap: 0, timer: 0, trip: 0, trips: 0, errors: 0, stuck: 0 });
  const pulse = cleared();
  let lastFrame = performance.now();
  const frame = () => {
    const now = performance.now();
    pulse.gap = Math.max(pulse.gap, now - lastFrame);
    lastFrame = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  let lastTick = performance.now();
  setInterval(() => {
    const now = performance.now();
    pulse.timer = Math.max(pulse.timer, now - lastTick);
    lastTick = now;
  }, 10);
  (async () => {
    for (;;) {
      const started = performance.now();
      // A command still unanswered after 5 s is counted as stuck and left behind, so
      // that the ones after it are still measured.
      const answer = await Promise.race([settle(internals.invoke("plugin:app|version")),
                                         later(5000).then(() => null)]);
      if (answer === null) {
        pulse.stuck += 1;
        continue;
      }
      pulse.trip = Math.max(pulse.trip, performance.now() - started);
      if (answer.ok) pulse.trips += 1; else pulse.errors += 1;
      await later(20);
    }
  })();
  setInterval(() => {
    // A window without a frame counts as a gap that long.
    pulse.gap = Math.max(pulse.gap, performance.now() - lastFrame);
    report("pulse", { ...pulse });
    Object.assign(pulse, cleared());
  }, 300);
</script>"""


@pytest.fixture
def figures(request, artifacts):
    """Writes the test's figures to its own file beside the logs and to the output."""
    path = artifacts / f"{request.node.name}.figures.txt"
    path.unlink(missing_ok=True)

    def note(text):
        print(text)
        with open(path, "a", encoding="utf-8") as out:
            out.write(text + "\n")
    return note


class Pulses:
    """The page's pulse reports from a point of the test on."""

    def __init__(self, server):
        self.server = server
        self.start = server.count("pulse")

    def _since_start(self):
        return [r["value"] for r in self.server.results if r["name"] == "pulse"][self.start:]

    def summary(self, more=4, timeout=30, stuck_allowed=False):
        """Figures over at least `more` reports after the start (their order does not
        matter), and on until the page's commands are answered again: after a fault
        that stops the shell for a while (a restarted WebKit process on a busy
        machine), the first reports may have none. A command left unanswered fails
        the check unless `stuck_allowed`."""
        def answered():
            reports = self._since_start()
            return len(reports) >= more and any(r["trips"] for r in reports)
        with self.server.cond:
            if not self.server.cond.wait_for(answered, timeout):
                raise TimeoutError(f"no pulse with answered commands within {timeout}s: "
                                   f"{self._since_start()}")
            reports = self._since_start()
        assert all(r["errors"] == 0 for r in reports)
        stuck = sum(r["stuck"] for r in reports)
        assert stuck_allowed or stuck == 0, reports
        gaps = sorted((round(r["gap"]) for r in reports), reverse=True)
        return (f"longest frame gap {gaps[0]} ms (next {gaps[1:4]}), longest 10 ms timer gap "
                f"{max(r['timer'] for r in reports):.0f} ms, "
                f"slowest round trip {max(r['trip'] for r in reports):.0f} ms "
                f"over {len(reports)} reports of 300 ms"
                + (f", {stuck} command(s) never answered" if stuck else ""))


def _comm(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def _alive(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _webkit_children(app, prefix):
    return [pid for pid in descendants(app.pid) if _comm(pid).startswith(prefix)]


def _kill_content(app, earlier, settled=False):
    """Kills the app's content processes not in `earlier`; the pids killed. With
    `settled`, waits first until such a process has run for a second."""
    def ready():
        fresh = set(_webkit_children(app, "WebKitWebProces")) - earlier
        if settled:
            ticks = os.sysconf("SC_CLK_TCK")
            uptime = float(Path("/proc/uptime").read_text().split()[0])
            fresh = {p for p in fresh if uptime - _start_ticks(p) / ticks > 1}
        return fresh
    fresh = wait_until(ready, 30, what="a content process to kill")
    for pid in fresh:
        os.kill(pid, signal.SIGKILL)
    return fresh


def _start_ticks(pid):
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return float("inf")


# 1. Notification servers that fail -------------------------------------------------

NOTIFYING = page("", PULSE + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    await released("/go");
    const answers = [];
    const started = performance.now();
    for (let i = 0; i < 3; i++) {
      answers.push(await settle(internals.invoke("plugin:notification|notify",
                                                 { options: { title: `sự cố ${i}` } })));
    }
    report("notified", { answers, took: performance.now() - started });
    await released("/again");
    report("again", await settle(internals.invoke("plugin:notification|notify",
                                                  { options: { title: "sau sự cố" } })));
  });
</script>""")


@pytest.mark.parametrize("fault", ["no server", "silent server", "server vanishes"])
def test_notify_answers_at_once_when_the_server_fails(fault, launch, server, tmp_path, figures):
    bus = PrivateBus(tmp_path / "bus")
    peers = []
    try:
        if fault != "no server":
            peers.append(NotificationPeer(bus, "--hang"))
        server.serve("/chat", NOTIFYING)
        app = launch(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        launch.main_window(app)
        before = Pulses(server)
        figures(f"{fault}, before the fault: {before.summary(6)}")

        during = Pulses(server)
        server.serve("/go", "go")
        notified = server.wait_for("notified")
        assert notified["answers"] == [{"ok": True, "value": None}] * 3
        figures(f"{fault}: three notify answers in {notified['took']:.0f} ms")
        if fault == "server vanishes":
            # Drops off the bus while the shell's question to it waits for an answer
            # (the notifications wait for that answer).
            peers[0].wait_for(lambda r: r.get("call") == "GetCapabilities",
                              what="the capability question")
            peers[0].close()
        # Past the 3 s the shell's calls wait for a silent server.
        figures(f"{fault}, during the fault: {during.summary(12)}")
        assert app.running()

        # A server that comes (back) gets the next notification.
        if fault != "silent server":
            peers.append(NotificationPeer(bus))
        server.serve("/again", "go")
        assert server.wait_for("again") == {"ok": True, "value": None}
        if fault != "silent server":
            peers[-1].notified("sau sự cố")
        assert app.running()
    finally:
        for peer in peers:
            peer.close()
        bus.close()


# 2. No session bus ----------------------------------------------------------------

NO_BUS_PAGE = page("", PULSE + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    report("ready", performance.timeOrigin);
    const out = {};
    out.version = await settle(internals.invoke("plugin:app|version"));
    out.notify = await settle(internals.invoke("plugin:notification|notify",
                                               { options: { title: "không có bus" } }));
    out.current = await settle(internals.invoke("plugin:deep-link|get_current"));
    report("answers", out);
  });
</script>""")

NO_BUS = "unix:path=/nonexistent/kelvora-bus"


def _start_to_page(launch, server, env, count):
    started = time.time()
    app = launch(env=env)
    origin = server.wait_for("ready", count, timeout=60)
    return app, origin / 1000 - started


def test_without_a_session_bus_the_window_opens_and_the_page_works(launch, server, tmp_path,
                                                                    figures):
    server.serve("/chat", NO_BUS_PAGE)
    # The normal case on a bus of its own, which starts no notification server.
    bus = PrivateBus(tmp_path / "bus")
    try:
        normal, normal_start = _start_to_page(launch, server,
                                              {"DBUS_SESSION_BUS_ADDRESS": bus.address}, 1)
        server.wait_for("answers", 1)
        normal.stop()
    finally:
        bus.close()

    app, start = _start_to_page(launch, server, {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}, 2)
    launch.main_window(app)
    figures(f"process start to the page's navigation start: {normal_start * 1000:.0f} ms with "
            f"the session bus, {start * 1000:.0f} ms without")
    answers = server.wait_for("answers", 2)
    assert answers["version"]["ok"]
    # Nothing to show a notification on: it is dropped, as with no server running.
    assert answers["notify"] == {"ok": True, "value": None}
    assert answers["current"] == {"ok": True, "value": None}
    figures(f"without a session bus: {Pulses(server).summary()}")

    # No bus, no single instance: a second start with a link cannot hand it over and
    # opens a window of its own, where the link is current.
    second = launch(env={"DBUS_SESSION_BUS_ADDRESS": NO_BUS}, args=["kelvora://ngoai-bus"])
    launch.main_window(second)
    assert server.wait_for("answers", 3)["current"] == {"ok": True, "value": ["kelvora://ngoai-bus"]}
    assert app.running() and second.running()


# 3. WebKit's processes die ----------------------------------------------------------

LOADS = page("", PULSE + "<script>addEventListener('load', () => report('loaded', 1));</script>")


def test_the_app_outlives_its_web_and_network_processes(launch, server, display, figures):
    server.serve("/chat", LOADS)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("loaded")

    # The network process is started again for the page's next request.
    network = _webkit_children(app, "WebKitNetworkPr")
    assert network
    for pid in network:
        os.kill(pid, signal.SIGKILL)
    # A command in flight when the network process dies may never be answered (an
    # open fault); the commands after it must be.
    figures(f"network process killed: {Pulses(server).summary(stuck_allowed=True)}")
    assert wait_until(lambda: set(_webkit_children(app, "WebKitNetworkPr")) - set(network), 20,
                      what="a new network process")

    # Content processes killed one after the other, each once its page is up (one
    # killed before it has told WebKit its pid makes WebKit abort the app): two
    # reloads, then the crash page, which stays through a crash of its own.
    killed = set()
    for loads in (2, 3):
        killed |= _kill_content(app, killed)
        server.wait_for("loaded", loads, timeout=30)
    killed |= _kill_content(app, killed)
    wait_until(lambda: _shell_page_shown(display), 30, interval=0.5, what="the crash page")
    killed |= _kill_content(app, killed, settled=True)
    wait_until(lambda: set(_webkit_children(app, "WebKitWebProces")) - killed, 30,
               what="the crash page's new content process")
    red = wait_until(lambda: _shell_page_shown(display), 30, interval=0.5,
                     what="the crash page again")
    assert server.count("loaded") == 3
    assert app.running()

    # The new crash page may still be loading behind the last frame of the old one:
    # the click is repeated until the chat page loads.
    def retried():
        _click_retry(display, window, red)
        try:
            return server.wait_for("loaded", 4, timeout=3)
        except TimeoutError:
            return None
    wait_until(retried, 30, what="the retry button to load the chat page")
    figures(f"after the crash page's retry: {Pulses(server).summary()}")
    assert app.running()


# 4. The X server goes away ----------------------------------------------------------

def test_losing_the_x_server_ends_the_app_cleanly(launch, server, figures):
    own = Display()
    try:
        server.serve("/chat", LOADS)
        app = launch(env={"DISPLAY": own.name})
        server.wait_for("loaded")
        figures(f"on its own X server: {Pulses(server).summary()}")
        web = descendants(app.pid)
        assert web
        end_process(own.wm)
        own.xvfb.kill()
        own.xvfb.wait(10)
        lost = time.monotonic()
        status = app.wait_exit(10)
        figures(f"X server killed: the app ended {time.monotonic() - lost:.2f} s later "
                f"with status {status}")
        # An exit of its own, not a signal (no abort, no core dump).
        assert status >= 0
        assert "core dumped" not in app.output()
        # WebKit's processes end with it.
        wait_until(lambda: not [p for p in web if _alive(p)], 10, what="the WebKit processes to end")
    finally:
        own.close()


# 5. A burst of second starts --------------------------------------------------------

LINKS = page("", PULSE + """
<script>
  const handler = internals.transformCallback((event) => report("link", event.payload));
  internals.invoke("plugin:event|listen",
                   { event: "deep-link://new-url", target: { kind: "Any" }, handler })
    .then(() => report("ready", 1));
</script>""")


def test_twenty_second_starts_in_a_second(launch, server, display, figures):
    server.serve("/chat", LINKS)
    app = launch()
    launch.main_window(app)
    server.wait_for("ready")
    # The burst starts once the page draws: the first frames after a load come late on
    # a busy machine anyway (see FAULTS.md), and would hide what the burst does.
    figures(f"after the load: {Pulses(server).summary(3)}")

    links = [f"kelvora://burst/{i}" for i in range(0, 20, 2)]
    during = Pulses(server)
    started = time.monotonic()
    seconds = [launch(args=[f"kelvora://burst/{i}"] if i % 2 == 0 else []) for i in range(20)]
    spawned = time.monotonic() - started
    statuses = [s.wait_exit(120) for s in seconds]
    figures(f"20 second starts spawned in {spawned:.2f} s, all ended "
            f"{time.monotonic() - started:.1f} s after the first; statuses {set(statuses)}")
    assert statuses == [0] * 20

    server.wait_for("link", len(links), timeout=30)
    got = [r["value"] for r in server.results if r["name"] == "link"]
    # One event per start, with that start's link only.
    assert sorted(got) == sorted([link] for link in links)
    figures(f"during the burst: {during.summary()}")
    figures(f"links in order of arrival: {[g[0].rsplit('/', 1)[1] for g in got]}")
    windows = display.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
                          "--name", "Kelvora", check=False).stdout.split()
    assert len(windows) == 1
    assert app.running()


# 6. Unwritable home and full disks --------------------------------------------------

needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="mounting a read-only or full "
                                "folder for the app needs root (unshare -m, mount)")


def _launch_in_mounts(launch, binary, setup, env=None, args=()):
    """Starts the app in a mount namespace of its own, after the shell commands of
    `setup` have mounted what the test needs there; the pid stays the app's."""
    script = f"set -e\n{setup}\nexec \"$0\" \"$@\""
    return launch(binary="/usr/bin/unshare", env=env,
                  args=["-m", "--propagation", "private", "/bin/sh", "-c", script, str(binary),
                        *args])


def _seen_by(app, path):
    """`path` as the app's mount namespace has it."""
    return Path(f"/proc/{app.pid}/root") / Path(path).relative_to("/")


@needs_root
def test_a_read_only_home_still_opens_the_page(launch, server, binary, home, tmp_path, figures):
    server.serve("/chat", page("", PULSE + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    localStorage.setItem("bài", "1");
    document.cookie = "phien=1; max-age=3600";
    report("answers", { version: await settle(internals.invoke("plugin:app|version")),
                        stored: localStorage.getItem("bài"), cookie: document.cookie });
  });
</script>"""))
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    app = _launch_in_mounts(launch, binary, f"mount --bind '{home}' '{home}'\n"
                            f"mount -o remount,bind,ro '{home}'",
                            env={"XDG_RUNTIME_DIR": str(runtime)})
    launch.main_window(app)
    answers = server.wait_for("answers")
    assert answers["version"]["ok"]
    # Sign-ins and page storage still work for this run.
    assert answers["cookie"] == "phien=1"
    assert answers["stored"] == "1"
    figures(f"read-only home: {Pulses(server).summary()}")
    assert not (home / ".local/share/app.kelvora.desktop").exists()
    assert app.running()


DOWNLOAD = page("<a id='file' href='/big.bin' download>Bài học</a>", PULSE + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    let stored;
    try {
      localStorage.setItem("bài", "x".repeat(100000));
      stored = localStorage.getItem("bài").length;
    } catch (error) {
      stored = String(error);
    }
    document.cookie = "phien=1; max-age=3600";
    report("answers", { version: await settle(internals.invoke("plugin:app|version")),
                        stored, cookie: document.cookie });
    await released("/go");
    document.getElementById("file").click();
  });
</script>""")


@needs_root
def test_full_disks_keep_the_page_and_fail_the_download_visibly(launch, server, binary, home,
                                                                display, artifacts, figures):
    server.serve("/chat", DOWNLOAD)
    server.serve("/big.bin", ("application/octet-stream", os.urandom(1 << 20)))
    downloads = home / "Downloads"
    full = [home / ".local/share", home / ".cache", downloads]
    # Each folder a 64 KiB file system, filled to the last byte.
    setup = "\n".join(f"mount -t tmpfs -o size=64k,mode=0755 kelvora-full '{f}'\n"
                      f"cat /dev/zero > '{f}/filler' 2>/dev/null || true" for f in full)
    app = _launch_in_mounts(launch, binary, setup)
    window = launch.main_window(app)
    answers = server.wait_for("answers")
    figures(f"full data folders: {answers}")
    assert answers["version"]["ok"]
    assert answers["cookie"] == "phien=1"
    assert [p.name for p in _seen_by(app, downloads).iterdir()] == ["filler"]
    figures(f"full data, cache and Downloads folders: {Pulses(server).summary()}")

    during = Pulses(server)
    server.serve("/go", "go")
    # The user is told, in a window of the app's own.
    told = wait_until(lambda: display.run(
        "xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name",
        "Tải xuống không thành công", check=False).stdout.split(), 30,
                      what="the failed download's message")
    display.screenshot(artifacts / "download-failed.png")
    figures(f"during the failed download: {during.summary()}")
    assert told[0] != window
    # The message closes as any window does, and the app goes on.
    display.close_window(told[0])
    wait_until(lambda: told[0] not in display.run(
        "xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
        check=False).stdout.split(), 15, what="the message to close")
    # Nothing of the download is left behind.
    assert [p.name for p in _seen_by(app, downloads).iterdir()] == ["filler"]
    assert app.running()
