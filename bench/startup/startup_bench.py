#!/usr/bin/python3
"""Start-up benchmark: process start to the page's DOMContentLoaded, and resident
memory after load, for Kelvora and a minimal WebKitGTK program, side by side in
one run on the same local page. Usage:
    startup_bench.py <kelvora (KELVORA_DEV=ON)> <minimal_web_view> [runs]"""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import (CHAT_URL, Display, PageServer, SessionBus, descendants,  # noqa: E402
                        end_process, page, program_env, rss_kib)

PAGE = page("<h1>Kelvora</h1><p>Guten Tag!</p>", head="""
<script>
  addEventListener("DOMContentLoaded", () => report("dcl", performance.now()));
</script>""")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvora, minimal = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    samples = {"kelvora": [], "minimal": []}
    try:
        for run in range(runs + 1):  # the first round warms the disk cache, unrecorded
            for name in ("minimal", "kelvora"):
                if name == "kelvora":
                    sample = measure_program([kelvora], display, bus, server)
                else:
                    sample = measure_program([minimal, CHAT_URL], display, bus, server)
                if run > 0:
                    samples[name].append(sample)
    finally:
        server.stop()
        bus.close()
        display.close()

    print(f"{'program':<10} {'start→DCL ms (median)':>22} {'shell RSS MiB':>14} {'with web processes MiB':>23}")
    medians = {}
    for name, values in samples.items():
        ms = statistics.median(v[0] for v in values)
        shell = statistics.median(v[1] for v in values) / 1024
        total = statistics.median(v[2] for v in values) / 1024
        medians[name] = ms
        print(f"{name:<10} {ms:>22.0f} {shell:>14.1f} {total:>23.1f}")
    print(f"ratio kelvora/minimal (time): {medians['kelvora'] / medians['minimal']:.2f} "
          f"(goal ≤ 1.05), {runs} runs each")


def measure_program(command, display, bus, server):
    """One start: milliseconds to DOMContentLoaded, then the RSS in KiB of the
    program's own process and of it with its WebKit processes."""
    with tempfile.TemporaryDirectory() as home:
        env = program_env(display, bus, home)
        before = server.count("dcl")
        started = time.monotonic()
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            result = server.wait_for_result("dcl", count=before + 1, timeout=60)
            elapsed_ms = (result["received"] - started) * 1000
            time.sleep(2)  # let the page settle before reading memory
            shell = rss_kib(proc.pid)
            total = shell + sum(rss_kib(p) for p in descendants(proc.pid)
                                if Path(f"/proc/{p}").exists())
        finally:
            end_process(proc)
        return elapsed_ms, shell, total


if __name__ == "__main__":
    main()
