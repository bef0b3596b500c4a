#!/usr/bin/python3
"""Soak of the whole shell: one run of the probe program (kelvora with the `probe`
service, built with the development address) under Xvfb, with a notification server,
a StatusNotifierWatcher and the page server, driven from its page:

  command round trips on the ipc scheme and, on every other load of the page (whose
  policy then blocks ipc:), on the message post; events emitted to the page; channels
  with values sent inline and fetched; notifications (each closed by the server, as
  a real one closes it when it expires); menus, tray icons and images made and
  closed; global shortcuts registered, pressed with xdotool and unregistered; deep
  links by second starts; and between rounds of all that, reloads of the page and
  kills of its content process.

The shell's resident memory (VmRSS) and open descriptors are read after the warm-up
(the first two rounds) and at the end. The run fails when the program dies, when a
check in the page fails, when descriptors grew, and (with --short, whose bound is
generous because a short run is noisy) when memory grew beyond --rss-bound. On a
build with AddressSanitizer the window is closed at the end and LeakSanitizer's
report must hold no leak of this program's own code (suppressions.txt names the
libraries' own).

Usage: soak.py PROGRAM [--short | --scale F] [--log FILE] [--rss-bound PERCENT]
Run it on a private session bus: dbus-run-session -- python3 soak.py ...
Libraries built without frame pointers cut the sanitizer's stacks short unless
ASAN_OPTIONS=fast_unwind_on_malloc=0 is set (slower)."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from harness import (Display, PageServer, SessionBus, _send_net_close_window,  # noqa: E402
                     descendants, desktop_env, end_process, page)

# The long form; --short and --scale shrink it.
LONG = {"invokes": 100_000, "events": 10_000, "channels": 1_000, "notifications": 1_000,
        "objects": 1_000, "shortcuts": 1_000, "deep_links": 100, "reloads": 50, "kills": 5}
SHORT = {"invokes": 6_000, "events": 1_000, "channels": 100, "notifications": 30,
         "objects": 60, "shortcuts": 20, "deep_links": 8, "reloads": 6, "kills": 2}
WARM_UP_ROUNDS = 2
SHORTCUTS = ["F7", "Ctrl+Shift+K"]
KEYS = {"F7": "F7", "Ctrl+Shift+K": "ctrl+shift+k"}
# Third content-process crash within this time shows the crash page instead of the
# chat: kills are kept further apart.
CRASH_BURST_S = 65
BLOCK_IPC = ("<meta http-equiv='Content-Security-Policy' "
             "content=\"default-src 'self' 'unsafe-inline'; connect-src 'self'\">")
LEAK = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\)")
# A frame of this program's code: its namespace, or one of its source folders (given
# relative to the build folder when the compiler ran with a relative path).
OUR_FRAME = re.compile(r"kelvora::|( \.\./\.\./| " + re.escape(str(REPO)) +
                       r"/)(base|platform|bridge|services|src|tests)/")
NEAR_FRAMES = 8


class Failure(Exception):
    pass


class JobServer(PageServer):
    """The harness's page server, with /job/<load>/<n> held open until the soak
    serves it (the page asks again after an empty answer)."""

    def serve(self, path, html):
        with self.cond:
            self.pages[path] = html
            self.cond.notify_all()

    def _handler(self):
        base, server = super()._handler(), self

        class Handler(base):
            def do_GET(self):
                if not self.path.startswith("/job/"):
                    return super().do_GET()
                with server.cond:
                    entry = server.pages.get(self.path) if server.cond.wait_for(
                        lambda: self.path in server.pages, 20) else None
                try:
                    if entry is None:
                        self._send(204, b"", "text/plain")
                    else:
                        self._send(200, entry[1], entry[0])
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page asking was reloaded or killed meanwhile

        return Handler


class Peer:
    """A D-Bus peer of the tests (JSON lines out, JSON lines in)."""

    def __init__(self, script, env, args=()):
        self.proc = subprocess.Popen([sys.executable, str(REPO / "tests" / "e2e" / script), *args],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        self.records, self.cond = [], threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda r: "ready" in r, f"{script} to be ready")

    def _read(self):
        for line in self.proc.stdout:
            record = json.loads(line)
            with self.cond:
                self.records.append(record)
                self.cond.notify_all()
            self.seen(record)

    def seen(self, record):
        pass

    def send(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def count(self, predicate):
        with self.cond:
            return sum(1 for r in self.records if predicate(r))

    def wait(self, predicate, what, timeout=30):
        with self.cond:
            if not self.cond.wait_for(lambda: any(predicate(r) for r in self.records), timeout):
                raise Failure(f"timed out waiting for {what}")

    def close(self):
        end_process(self.proc)


class NotificationServer(Peer):
    """Closes every notification as soon as it is shown, as its expiry would."""

    def seen(self, record):
        if record.get("call") == "Notify":
            self.send({"emit": "NotificationClosed", "id": record["id"], "reason": 1})


def plan(counts):
    """The rounds: each a share of the work, then a reload or a kill (none after the
    last). Kills are spread evenly over the boundaries."""
    rounds = counts["reloads"] + counts["kills"] + 1
    boundaries = ["reload"] * (rounds - 1)
    for k in range(counts["kills"]):
        boundaries[(k + 1) * (rounds - 1) // (counts["kills"] + 1)] = "kill"
    if counts["kills"] and boundaries.count("kill") != counts["kills"]:
        raise SystemExit("too few rounds for the kills")

    def share(total, i):
        return total * (i + 1) // rounds - total * i // rounds
    work = [{key: share(counts[key], i) for key in
             ("invokes", "events", "channels", "notifications", "objects", "shortcuts",
              "deep_links")} for i in range(rounds)]
    return work, boundaries + [None]


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise Failure("no VmRSS")


def descriptors(pid):
    """The process's open descriptors and what each is, once two readings a little
    apart agree (a descriptor in passing is not one kept)."""
    def read():
        out = {}
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            # Sockets and pipes differ by inode from run to run: compare their kinds.
            out[int(fd)] = re.sub(r"\[\d+\]", "", target)
        return out
    last = read()
    for _ in range(20):
        time.sleep(0.25)
        now = read()
        if now == last:
            return now
        last = now
    return last


def kinds(fds):
    counted = {}
    for target in fds.values():
        counted[target] = counted.get(target, 0) + 1
    return counted


# The web engine's memory-pressure monitor opens these once, when it first looks,
# and keeps them open: one of each is not growth.
MEMORY_MONITOR = re.compile(r"^/proc/(meminfo|zoneinfo|\d+/cgroup)$|^/sys/fs/cgroup/")


def grown_descriptors(before, after):
    grown = {k: (before.get(k, 0), n) for k, n in after.items() if n > before.get(k, 0)}
    return {k: counts for k, counts in grown.items()
            if not (MEMORY_MONITOR.match(k) and counts[1] == 1)}


def sanitized(pid):
    return "libasan" in Path(f"/proc/{pid}/maps").read_text()


def leaks(log):
    found, current = [], None
    for line in log.splitlines():
        match = LEAK.match(line.strip())
        if match:
            current = [match[1], int(match[2]), int(match[3]), []]
            found.append(current)
        elif current is not None and line.strip().startswith("#"):
            current[3].append(line.strip())
        elif current is not None and not line.strip():
            current = None
    return found


class Soak:
    def __init__(self, program, counts, log_path):
        self.program, self.counts, self.log_path = program, counts, log_path
        self.load = 0
        self.jobs = {}
        self.deep_links = 0
        self.kill_times = []
        self.killed = set()
        self.by_path = {"scheme": 0, "message": 0}
        self.started = time.monotonic()
        self.sanitized = False

    # -- the page ----------------------------------------------------------------

    def page_for(self, load):
        path = "message" if load % 2 else "scheme"
        html = (HERE / "soak.html").read_text().replace("%LOAD%", str(load)).replace(
            "%PATH%", path)
        return page("<h1>Kelvora soak</h1>", head=(BLOCK_IPC if path == "message" else "") + html)

    def check(self):
        if self.app.poll() is not None:
            raise Failure(f"the program ended with status {self.app.returncode}")
        if self.server.count("error"):
            raise Failure(f"the page failed: {self.server.wait_for('error')}")

    def wait(self, predicate, what, timeout):
        deadline = time.monotonic() + timeout
        while True:
            self.check()
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                with self.server.cond:
                    names = [r["name"] for r in self.server.results[-5:]]
                    requests = self.server.requests[-5:]
                raise Failure(f"timed out after {timeout} s waiting for {what} (the page's last "
                              f"results: {names}; its last requests: {requests})")
            with self.server.cond:
                self.server.cond.wait(0.2)

    def result(self, name, timeout):
        self.wait(lambda: self.server.count(name), name, timeout)
        return self.server.wait_for(name)

    def job(self, job, timeout=600):
        number = self.jobs.get(self.load, 0)
        self.jobs[self.load] = number + 1
        name = f"{self.load}/{number}"
        self.server.serve(f"/job/{name}", ("application/json", json.dumps(job)))
        if job["kind"] == "reload":
            return None
        if job["kind"] == "shortcut":
            self.result(f"armed {name}", 30)
            self.x("xdotool", "key", KEYS[job["accelerator"]])
        return self.result(f"job {name}", timeout)

    def wait_ready(self):
        ready = self.wait(lambda: [r["value"] for r in self.server.results
                                   if r["name"] == "ready" and r["value"]["load"] == self.load],
                          f"load {self.load} of the page", 120)[0]
        return ready

    # -- the desktop -------------------------------------------------------------

    def x(self, *args):
        return self.display.run(*args, check=False).stdout

    def focus(self):
        window = self.wait(lambda: self.x("xdotool", "search", "--all", "--onlyvisible", "--pid",
                                          str(self.app.pid), "--name", "Kelvora").split(),
                           "the window", 60)[0]

        def active():
            self.x("xdotool", "windowactivate", "--sync", window)
            return self.x("xdotool", "getactivewindow").strip() == window
        self.wait(active, "the window to have the focus", 30)
        return window

    def deep_link(self):
        self.deep_links += 1
        url = f"kelvora://soak/{self.deep_links}?n=Đức"
        second = subprocess.run([self.program, url], env=self.env, capture_output=True,
                                timeout=120, stdin=subprocess.DEVNULL)
        if second.returncode != 0:
            raise Failure(f"the second start ended with {second.returncode}: "
                          f"{second.stderr.decode(errors='replace')[-2000:]}")
        self.wait(lambda: self.server.count("deep link") >= self.deep_links,
                  f"deep link {self.deep_links}", 60)
        got = [r["value"] for r in self.server.results if r["name"] == "deep link"][-1]
        if got != [url.replace("Đức", "%C4%90%E1%BB%A9c")]:
            raise Failure(f"deep link {url} arrived as {got}")

    def kill_content(self):
        # The third crash within a minute shows the crash page: keep kills apart.
        if len(self.kill_times) >= 2:
            wait = self.kill_times[-2] + CRASH_BURST_S - time.monotonic()
            if wait > 0:
                print(f"  (waiting {wait:.0f} s: kills are kept a minute apart)", flush=True)
                time.sleep(wait)
        pids = self.wait(lambda: {p for p in descendants(self.app.pid)
                                  if _comm(p).startswith("WebKitWebProces")} - self.killed,
                         "a content process", 30)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        self.killed |= pids
        self.kill_times.append(time.monotonic())

    def measure(self, what):
        rss, fds = rss_kib(self.app.pid), descriptors(self.app.pid)
        print(f"{what}: VmRSS {rss / 1024:.1f} MiB, {len(fds)} descriptors "
              f"({time.monotonic() - self.started:.0f} s)", flush=True)
        return rss, fds

    # -- the run -----------------------------------------------------------------

    def run(self):
        work, boundaries = plan(self.counts)
        self.display, self.bus, self.server = Display(), SessionBus(), JobServer()
        self.server.start()
        peers = []
        try:
            with tempfile.TemporaryDirectory() as home:
                self.env = environment(self.display, self.bus, Path(home))
                peers.append(NotificationServer("notification_server.py", self.env))
                peers.append(Peer("tray_host.py", self.env))
                self.server.serve("/chat", self.page_for(0))
                with open(self.log_path, "wb") as log:
                    self.app = subprocess.Popen([self.program], env=self.env, stdout=log,
                                                stderr=subprocess.STDOUT,
                                                stdin=subprocess.DEVNULL)
                try:
                    return self.rounds(work, boundaries, peers[0])
                finally:
                    end_process(self.app)
        finally:
            for peer in peers:
                peer.close()
            self.server.stop()
            self.bus.close()
            self.display.close()

    def rounds(self, work, boundaries, notifications):
        warm = end = None
        window = None
        for number, (share, boundary) in enumerate(zip(work, boundaries)):
            ready = self.wait_ready()
            if window is None:
                window = self.focus()
            result = self.job({"kind": "work", **share}, timeout=3600)
            self.by_path[ready["path"]] += result["sent"]
            expected_warnings = 1 if ready["path"] == "message" else 0
            if result["fallbackWarnings"] != expected_warnings:
                raise Failure(f"load {self.load} ({ready['path']}): "
                              f"{result['fallbackWarnings']} fallback warnings")
            started = time.monotonic()
            for cycle in range(share["shortcuts"]):
                pressed = self.job({"kind": "shortcut",
                                    "accelerator": SHORTCUTS[cycle % len(SHORTCUTS)]}, 60)
                if pressed != {"pressed": 1}:
                    raise Failure(f"shortcut cycle: {pressed}")
            shortcuts_s = time.monotonic() - started
            for _ in range(share["deep_links"]):
                self.deep_link()
            deep_links_s = time.monotonic() - started - shortcuts_s
            print(f"round {number + 1}/{len(work)} ({ready['path']}): {share['invokes']} invokes, "
                  f"{share['events']} events, {share['channels']} channels, "
                  f"{share['notifications']} notifications ({result['notified']['refused']} "
                  f"refused, sent again), {share['objects']} menus/trays/images, "
                  f"{share['shortcuts']} shortcut cycles, {share['deep_links']} deep links; "
                  f"{result['callbacks']} callbacks left; then {boundary or 'the end'}; "
                  f"ms {result['ms']}, shortcuts {shortcuts_s:.1f} s, deep links {deep_links_s:.1f} s",
                  flush=True)
            if number == WARM_UP_ROUNDS - 1:
                warm = self.measure("after the warm-up")
            if boundary is None:
                break
            self.server.serve("/chat", self.page_for(self.load + 1))
            if boundary == "reload":
                self.job({"kind": "reload"})
            else:
                self.kill_content()
            self.load += 1
        self.wait(lambda: notifications.count(lambda r: r.get("call") == "Notify")
                  >= self.counts["notifications"], "every notification at the server", 60)
        self.sanitized = sanitized(self.app.pid)
        end = self.measure("at the end")
        duration = time.monotonic() - self.started
        return warm, end, duration, self.close_window(window)

    def close_window(self, window):
        """Closes the window as its close button does and waits for the program's end;
        its exit status."""
        _send_net_close_window(self.display.name, int(window))
        try:
            return self.app.wait(300)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was closed") from None


def _comm(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def environment(display, bus, home):
    for sub in (".local/share", ".cache", ".config", "Downloads", ".runtime"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    (home / ".runtime").chmod(0o700)
    env = desktop_env({"DISPLAY": display.name, "DBUS_SESSION_BUS_ADDRESS": bus.address,
                       "GDK_BACKEND": "x11", "HOME": str(home),
                       "XDG_DATA_HOME": str(home / ".local/share"),
                       "XDG_CACHE_HOME": str(home / ".cache"),
                       "XDG_CONFIG_HOME": str(home / ".config"),
                       "XDG_RUNTIME_DIR": str(home / ".runtime")})
    suppressions = f"suppressions={HERE / 'suppressions.txt'}"
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), suppressions]))
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="kelvora_probe of a build with KELVORA_DEV=ON")
    parser.add_argument("--short", action="store_true", help="the short form (CI)")
    parser.add_argument("--scale", type=float, default=1.0, help="the long form times this")
    parser.add_argument("--log", default=None, help="the program's output (default: "
                        "soak.log beside the program)")
    parser.add_argument("--rss-bound", type=float, default=None,
                        help="fail when memory grew more than this many percent "
                             "(default: 30 with --short, none otherwise)")
    args = parser.parse_args()
    counts = dict(SHORT) if args.short else {
        key: max(1 if key != "kills" else 0, round(value * args.scale))
        for key, value in LONG.items()}
    bound = args.rss_bound if args.rss_bound is not None else (30.0 if args.short else None)
    program = str(Path(args.program).resolve())
    log_path = Path(args.log) if args.log else Path(program).parent / "soak.log"
    log_path.parent.mkdir(parents=True, exist_ok=True)
    print("counts: " + ", ".join(f"{k} {v}" for k, v in counts.items()), flush=True)

    soak = Soak(program, counts, log_path)
    try:
        warm, end, duration, status = soak.run()
    except Failure as failure:
        print(f"FAILED: {failure}\n(the program's output: {log_path})", flush=True)
        return 1

    failed = []
    (rss0, fds0), (rss1, fds1) = warm, end
    growth = (rss1 - rss0) / rss0 * 100
    print(f"\ninvokes: {soak.by_path['scheme']} on the ipc scheme, {soak.by_path['message']} "
          f"by message post")
    print(f"duration: {duration:.0f} s")
    print(f"VmRSS: {rss0 / 1024:.1f} MiB after the warm-up, {rss1 / 1024:.1f} MiB at the end "
          f"({growth:+.1f} %; goal under 5 %)")
    print(f"descriptors: {len(fds0)} after the warm-up, {len(fds1)} at the end")
    grown = grown_descriptors(kinds(fds0), kinds(fds1))
    if grown:
        failed.append(f"descriptors grew: {grown}")
    log = log_path.read_text(errors="replace")
    if status != 0:
        failed.append(f"the program ended with status {status} after its window was closed")
    if soak.sanitized:
        print("(a sanitizer build: freed memory waits in its quarantine, so its memory "
              "growth says little)")
        report = leaks(log)
        ours = [leak for leak in report
                if any(OUR_FRAME.search(frame) for frame in leak[3][1:NEAR_FRAMES + 1])]
        print(f"LeakSanitizer: {len(report)} leaks not suppressed, {len(ours)} with this "
              f"program's code within {NEAR_FRAMES} frames of the allocation")
        for kind, size, objects, frames in ours:
            print(f"  {kind} leak of {size} bytes in {objects} objects")
            for frame in frames[:14]:
                print(f"    {frame}")
        if ours:
            failed.append(f"{len(ours)} leaks of this program")
    elif bound is not None and growth > bound:
        failed.append(f"memory grew {growth:.1f} % (bound {bound} %)")
    for failure in failed:
        print(f"FAILED: {failure}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
