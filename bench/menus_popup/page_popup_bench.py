#!/usr/bin/python3
"""Page context-menu benchmark: when its window gets the key P, a page builds a
200-item menu through the `menu` service (`menu|new`, then `menu|popup`), against a bare
GTK program that builds the same 200 GtkMenuItems and pops them up in its key handler
(minimal_menu_popup --on-key). Each popup is timed from the start of the key's handler
(the page's Date.now(), the bare program's g_get_real_time) to the X server's map of
the menu's window and to the first drawing in it after that (a DAMAGE report), as a
separate X client (map_watch) sees them; all three read the wall clock. Escape closes each menu before the next. The programs run alternately, `runs`
times each, with `popups` popups per run; the first popup of a run, which also loads
the theme's menu styles, is not recorded. Usage:
    page_popup_bench.py <kelvora (KELVORA_DEV=ON)> <minimal_menu_popup> <map_watch>
                        [runs] [popups]"""

import queue
import statistics
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import (Display, PageServer, SessionBus, end_process, page,  # noqa: E402
                        program_env, wait_until)

PAGE = page("<h1>Menus</h1>", head="""
<script>
  const invoke = (command, args) => window.__BRIDGE_INTERNALS__.invoke(command, args);
  addEventListener("keydown", async (e) => {
    if (e.key !== "p") return;
    const start = Date.now();
    try {
      const items = [];
      for (let i = 1; i <= 200; i += 1) items.push({ id: `lesson-${i}`, text: `B&ài ${i}` });
      const menu = await invoke("plugin:menu|new", { kind: "Menu", options: { items } });
      const made = Date.now();
      await invoke("plugin:menu|popup", {
        rid: menu[0], kind: "Menu", at: { Logical: { x: 10, y: 10 } } });
      report("round", { start, made, answered: Date.now() });
    } catch (failure) {
      report("error", String(failure && failure.message || failure));
    }
  });
  addEventListener("DOMContentLoaded", () => report("ready", true));
</script>""")


FIGURES = ("key handler to the menu's map", "key handler to its first drawing")
PHASES = {"menu|new": [], "menu|popup": [], "its answer after the map": []}


class MapWatch:
    """map_watch's lines: ("map" | "paint" | "unmap", window, wall clock in ms), in
    order."""

    def __init__(self, program, display):
        self.proc = subprocess.Popen([program], env=display.child_env(), text=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("map_watch did not start")
        self.events = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            kind, window, micros = line.split()
            with self.cond:
                self.events.append((kind, window, int(micros) / 1000.0))
                self.cond.notify_all()

    def count(self):
        with self.cond:
            return len(self.events)

    def wait(self, kind, after, window=None, timeout=60):
        """The first event of `kind` (for `window` when given) past index `after`."""
        def found():
            return next((e for e in self.events[after:]
                         if e[0] == kind and window in (None, e[1])), None)
        with self.cond:
            event = self.cond.wait_for(found, timeout)
        if event is None:
            raise TimeoutError(f"no {kind} from the X server within {timeout}s")
        return event

    def close(self):
        end_process(self.proc)


def focus(display, window):
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def find_window(display, pid, name):
    def find():
        out = display.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                          "--name", name, check=False).stdout.split()
        return out[0] if out else None
    return wait_until(find, 60, interval=0.2, what=f"the window {name}")


def popups(display, window, watch, popups_per_run, started):
    """Each popup's start (started(n) for the n-th, wall clock in ms), the map of its
    menu and its first drawing, the first popup left out."""
    times = []
    for n in range(1, popups_per_run + 1):
        focus(display, window)
        mark = watch.count()
        display.run("xdotool", "key", "p")
        start = started(n)
        # GTK first maps a small input-only window that holds the menu's grab; the
        # menu's own window is the one drawn in.
        _, menu, painted = watch.wait("paint", mark)
        mapped = watch.wait("map", mark, window=menu)[2]
        display.run("xdotool", "key", "Escape")
        watch.wait("unmap", mark, window=menu)
        if n > 1:
            times.append((start, mapped, painted))
    return times


def run_kelvora(program, display, bus, server, watch, popups_per_run):
    with tempfile.TemporaryDirectory() as home:
        env = {**program_env(display, bus, home), "GDK_BACKEND": "x11"}
        ready, rounds = server.count("ready"), server.count("round")
        errors = server.count("error")
        proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            server.wait_for("ready", count=ready + 1, timeout=120)
            window = find_window(display, proc.pid, "Kelvora")

            phases = []

            def started(n):
                try:
                    got = server.wait_for("round", count=rounds + n, timeout=60)
                except TimeoutError:
                    if server.count("error") > errors:
                        raise RuntimeError(server.wait_for("error", count=errors + 1))
                    raise
                phases.append(got)
                return got["start"]
            times = popups(display, window, watch, popups_per_run, started)
            # Where a page's popup spends its time: menu|new answered, popup answered,
            # and how long after the menu's map the page has popup's answer.
            for got, (_, mapped, _) in zip(phases[1:], times):
                PHASES["menu|new"].append(got["made"] - got["start"])
                PHASES["menu|popup"].append(got["answered"] - got["made"])
                PHASES["its answer after the map"].append(got["answered"] - mapped)
            return [(mapped - start, painted - start) for start, mapped, painted in times]
        finally:
            end_process(proc)


def run_bare(program, display, watch, popups_per_run):
    env = display.child_env({"GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    proc = subprocess.Popen([program, "--on-key"], env=env, text=True, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in proc.stdout],
                     daemon=True).start()
    try:
        window = find_window(display, proc.pid, "^minimal_menu_popup$")
        times = popups(display, window, watch, popups_per_run,
                       lambda _: int(lines.get(timeout=60)) / 1000.0)
        return [(mapped - start, painted - start) for start, mapped, painted in times]
    finally:
        end_process(proc)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    kelvora, bare, map_watch = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    # Each popup keeps its 201 objects in the page's table (10,000 at most).
    popups_per_run = min(int(sys.argv[5]) if len(sys.argv) > 5 else 11, 40)
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    watch = MapWatch(map_watch, display)
    samples = {"bare": [], "kelvora": []}
    try:
        for run in range(runs):
            # Alternate which program goes first, so that neither always meets a
            # machine that the other has just warmed or loaded.
            order = ["bare", "kelvora"] if run % 2 == 0 else ["kelvora", "bare"]
            for name in order:
                if name == "kelvora":
                    times = run_kelvora(kelvora, display, bus, server, watch, popups_per_run)
                else:
                    times = run_bare(bare, display, watch, popups_per_run)
                samples[name].append(times)
                print(f"run {run + 1} {name:<8} " + "  ".join(
                    f"{title} median {statistics.median(t[i] for t in times):6.1f} ms"
                    for i, title in enumerate(FIGURES)), flush=True)
    finally:
        watch.close()
        server.stop()
        bus.close()
        display.close()

    print()
    print(f"| figure, 200 items ({runs} runs of {popups_per_run - 1} popups each; ms) | bare GTK "
          "| Kelvora page | ratio of medians | median of paired ratios |")
    print("|---|---:|---:|---:|---:|")
    for i, title in enumerate(FIGURES):
        medians = {name: statistics.median(t[i] for run in runs_ for t in run)
                   for name, runs_ in samples.items()}
        # On a shared machine the load drifts between runs: the ratio within each pair
        # of neighbouring runs is steadier than the ratio of the two medians.
        paired = statistics.median(
            statistics.median(t[i] for t in k) / statistics.median(t[i] for t in b)
            for k, b in zip(samples["kelvora"], samples["bare"]))
        print(f"| {title} | {medians['bare']:.1f} | {medians['kelvora']:.1f} | "
              f"{medians['kelvora'] / medians['bare']:.2f}× | {paired:.2f}× |")
    print("goal: Kelvora page / bare ≤ 1.5× (lower is better)")
    print("the page's popups, medians (ms, clocked in the page at 1 ms): " + ", ".join(
        f"{name} {statistics.median(values):.1f}" for name, values in PHASES.items()))


if __name__ == "__main__":
    main()
