#!/usr/bin/python3
"""Soak of events and channels in the probe program: rounds of `emit` (with a new
listener every 100) and channels opened and let go (a small value inline and 4 KiB
through the fetch each), the shell process's resident memory after every round, and,
for a build with LeakSanitizer, its report when the window is closed. Usage:
    soak.py <kelvora_probe (KELVORA_DEV=ON)> [events channels]...
The program's output, with the sanitizer's report, is kept in build/soak/probe.log.
Libraries built without frame pointers cut the sanitizer's stacks short unless
ASAN_OPTIONS=fast_unwind_on_malloc=0 is set (slower).
Default rounds: a warm-up of 1,000 events and 100 channels, then 10,000 events and
1,000 channels. Growth is measured from the end of the first round to the last."""

import importlib.util
import json
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import (Display, PageServer, SessionBus, end_process, page,  # noqa: E402
                        program_env, rss_kib, wait_until)

# The whole-shell soak's reading of a LeakSanitizer report.
_spec = importlib.util.spec_from_file_location(
    "whole_soak", Path(__file__).resolve().parents[2] / "tests" / "soak" / "soak.py")
whole_soak = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(whole_soak)

REPO = str(Path(__file__).resolve().parents[2])
LOG = Path(REPO) / "build" / "soak" / "probe.log"
NEAR_FRAMES = 6


def main():
    if len(sys.argv) < 2 or len(sys.argv) % 2 != 0:
        sys.exit(__doc__)
    probe = sys.argv[1]
    numbers = [int(n) for n in sys.argv[2:]]
    rounds = list(zip(numbers[::2], numbers[1::2])) or [(1000, 100), (10000, 1000)]
    html = (Path(__file__).parent / "soak.html").read_text().replace("%ROUNDS%", json.dumps(rounds))
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", page("<h1>Soak</h1>", head=html))
    rss = []
    try:
        with tempfile.TemporaryDirectory() as home:
            LOG.parent.mkdir(parents=True, exist_ok=True)
            with open(LOG, "wb") as log:
                proc = subprocess.Popen([probe], env=program_env(display, bus, home),
                                        stdout=log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
            try:
                for i, (events, channels) in enumerate(rounds):
                    wait_until(lambda: server.count(f"round {i}") or server.count("error"),
                               3600, interval=0.5, what=f"round {i}")
                    if server.count("error"):
                        raise RuntimeError(f"the page failed: {server.wait_for('error')}")
                    result = server.wait_for(f"round {i}")
                    rss.append(rss_kib(proc.pid))
                    print(f"round {i}: {events} events, {channels} channels in "
                          f"{result['ms'] / 1000:.1f} s; shell RSS {rss[-1] / 1024:.1f} MiB",
                          flush=True)
                    server.serve(f"/go/{i}", "go")
                window = wait_until(lambda: display.run(
                    "xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), "--name",
                    "Kelvora", check=False).stdout.split(), 30, what="the window")[0]
                display.close_window(window)
                code = proc.wait(300)
            finally:
                end_process(proc)
            log = LOG.read_text(errors="replace")
            report = whole_soak.leaks(log) if "Sanitizer" in log else None
    finally:
        server.stop()
        bus.close()
        display.close()

    growth = (rss[-1] - rss[0]) / rss[0] * 100
    print(f"RSS growth after the warm-up: {growth:+.2f}% (goal < 5%); exit status {code}")
    if report is None:
        print("not a sanitizer build: no leak report")
        return
    print("(a sanitizer build: freed memory waits in its quarantine, so the growth above "
          "says little; read it from a build without sanitizers)")
    total = sum(bytes_ for _, bytes_, _, _ in report)
    # The shell's own leaks: its code near the allocation. Its frames far below (the
    # event loop, window creation) also sit under every library's start-up leaks.
    ours = [leak for leak in report
            if any(whole_soak.OUR_FRAME.search(frame) for frame in leak[3][1:NEAR_FRAMES + 1])]
    print(f"LeakSanitizer: {len(report)} leaks, {total} bytes in "
          f"{sum(objects for _, _, objects, _ in report)} objects; {len(ours)} with the "
          f"shell's own code within {NEAR_FRAMES} frames of the allocation:")
    for kind, bytes_, objects, frames in ours:
        print(f"  {kind} leak of {bytes_} bytes in {objects} objects")
        for frame in frames[:12]:
            print(f"    {frame}")


if __name__ == "__main__":
    main()
