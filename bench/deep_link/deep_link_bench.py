#!/usr/bin/python3
"""Deep-link benchmark: from starting `<program> kelvora://…` while the program runs
to the page's listener reporting the link, for Kelvora and a minimal GtkApplication
with a web view, alternating in one run; and the hand-off alone between two GIO-only
instances. Usage:
    deep_link_bench.py <kelvora (KELVORA_DEV=ON)> <minimal_open_web_view> <gio_open_only> [runs]"""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (CHAT_URL, Display, PageServer, SessionBus, end_process,  # noqa: E402
                     page, program_env)

PAGE = page("", head="""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  if (internals) {
    const handler = internals.transformCallback((event) => report("link", event.payload));
    internals.invoke("plugin:event|listen",
                     { event: "deep-link://new-url", target: { kind: "Any" }, handler })
      .then(() => report("ready", "kelvora"));
  } else {
    window.onDeepLink = (urls) => report("link", urls);
    report("ready", "minimal");
  }
</script>""")


def web_program(command, env, display, bus, server, runs):
    """Milliseconds from each second start to the page's report of its link."""
    first = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    samples = []
    try:
        server.wait_for("ready", count=server.count("ready") + 1, timeout=60)
        for i in range(runs + 1):  # the first one warms up, unrecorded
            link = f"kelvora://bench/{i}"
            before = server.count("link")
            started = time.monotonic()
            subprocess.run([*command, link], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True, timeout=60)
            result = server.wait_for_result("link", count=before + 1, timeout=60)
            if result["value"] != [link]:
                raise RuntimeError(f"the page got {result['value']!r}, not {link!r}")
            if i > 0:
                samples.append((result["received"] - started) * 1000)
    finally:
        end_process(first)
    return samples


def gio_only(program, env, runs):
    first = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
    samples = []
    try:
        time.sleep(0.5)  # the first instance owns its name before the second starts
        for i in range(runs + 1):
            link = f"kelvora://bench/{i}"
            started = time.monotonic()
            subprocess.run([program, link], env=env, check=True, timeout=30)
            line = first.stdout.readline().strip()
            elapsed = (time.monotonic() - started) * 1000
            if line != link:
                raise RuntimeError(f"the first instance got {line!r}")
            if i > 0:
                samples.append(elapsed)
    finally:
        end_process(first)
    return samples


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    kelvora, minimal, gio = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    samples = {"kelvora": [], "minimal": [], "gio-only": []}
    try:
        with tempfile.TemporaryDirectory() as home:
            env = program_env(display, bus, home)
            env["MINIMAL_PAGE_URL"] = CHAT_URL
            # Alternating rounds, so that a busy moment of the machine hits both.
            for _ in range(3):
                samples["minimal"] += web_program([minimal], env, display, bus, server, runs)
                samples["kelvora"] += web_program([kelvora], env, display, bus, server, runs)
                samples["gio-only"] += gio_only(gio, env, runs)
    finally:
        server.stop()
        bus.close()
        display.close()
    print(f"{'program':<10} {'second start → page listener, ms (median)':>42} {'p90':>8}")
    medians = {}
    for name, values in samples.items():
        medians[name] = statistics.median(values)
        p90 = statistics.quantiles(values, n=10)[-1]
        print(f"{name:<10} {medians[name]:>42.1f} {p90:>8.1f}")
    print(f"ratio kelvora/minimal: {medians['kelvora'] / medians['minimal']:.2f} (goal ≤ 1.2), "
          f"{len(samples['kelvora'])} links each")


if __name__ == "__main__":
    main()
